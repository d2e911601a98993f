// The HTTPS client over WinHTTP, used synchronously from the calling thread:
// the body is pulled as the caller reads, so it never has to be held whole.
// Redirects are followed here rather than by WinHTTP, which would also follow
// them to plain http and would not count them as the contract does; gzip is
// decoded here too, since WinHTTP decodes only when asked and Wine's not at
// all.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/http/failure_text.h"
#include "platform/http/gzip_decoder.h"
#include "platform/http_client.h"
#include "platform/url/url.h"
#include "platform/win32/wide_text.h"
#include "platform/winhttp/failure_kind.h"
#include "platform/winhttp/location.h"
#include "platform/winhttp/winhttp_handles.h"

namespace pelora::platform {
namespace {

using Clock = std::chrono::steady_clock;
using http::describe_failure;
using winhttp::error_text;
using winhttp::failure_kind;
using winhttp::Stage;
using winhttp::UniqueInternet;

// Size of raw_, where compressed bytes wait between the network and the gzip decoder; each network
// read made for decoding asks for at most 65536 bytes.
constexpr std::size_t kRawPiece = 64 * 1024;

// Only these five codes make await_final_head look for a Location field; any other status, 300 and
// 304 included, is the final answer.
bool is_followed_redirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "WinHTTP/<version of winhttp.dll>", the client's own name and version.
std::wstring user_agent() {
  // Each failed step falls back to the bare name. The version is the first three parts of the
  // DLL's fixed file version: MS 0x000A0000 and LS 0x4A640000 give "WinHTTP/10.0.19044".
  std::wstring agent = L"WinHTTP";
  const HMODULE module = ::GetModuleHandleW(L"winhttp.dll");
  wchar_t path[MAX_PATH];
  if (module == nullptr || ::GetModuleFileNameW(module, path, MAX_PATH) == 0) return agent;
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return agent;
  std::string data(size, '\0');
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!::GetFileVersionInfoW(path, 0, size, data.data()) ||
      !::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
      info == nullptr) {
    return agent;
  }
  return agent + L"/" + std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." +
         std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
         std::to_wstring(HIWORD(info->dwFileVersionLS));
}

// The first query, with no buffer, only asks for the size in bytes; any other last error than
// ERROR_INSUFFICIENT_BUFFER, as when the field is absent, gives nothing.
std::optional<std::wstring> header_text(HINTERNET request, DWORD query) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  // After the successful query size holds the bytes of the value itself, so 10 bytes leave five
  // wide characters and drop the spare one.
  value.resize(size / sizeof(wchar_t));
  return value;
}

// One GET and its answer: http_get calls open_session, then await_final_head, and only then hands
// the object out for read. One deadline, fixed at construction from total_timeout, bounds every
// blocking call up to the last read.
class WinHttpResponse final : public HttpResponse {
 public:
  WinHttpResponse(std::string url, const HttpGetOptions& options)
      : first_url_(std::move(url)),
        started_(Clock::now()),
        deadline_(started_ + options.total_timeout),
        connect_timeout_(options.connect_timeout) {}

  int status() const override { return static_cast<int>(status_); }
  const std::string& url() const override { return url_; }

  // An empty buffer returns 0 without touching the network, although 0 otherwise means the body
  // has ended.
  Result<std::size_t> read(std::span<std::byte> buffer) override {
    if (buffer.empty()) return std::size_t{0};
    return gzip_ ? read_decoded(buffer) : read_raw(buffer);
  }

  Result<void> open_session();
  Result<void> await_final_head(int max_redirects);

 private:
  // Rounded up, so 0.3 ms still left counts as 1 ms and the next call is still allowed.
  std::chrono::milliseconds left() const {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
  }
  std::string timed_out_text() const;
  // Gives the calls about to block no more than what is left of the one
  // time-out; false once nothing is left.
  bool bound_next_calls();
  Result<void> send(const std::string& url);
  std::string failure(std::uint32_t code, Stage stage) const {
    return describe_failure(url_, failure_kind(code, stage), error_text(code));
  }

  Result<std::size_t> read_network(std::span<std::byte> buffer);
  Error read_failure() const;
  Result<std::size_t> read_raw(std::span<std::byte> buffer);
  Result<std::size_t> read_decoded(std::span<std::byte> buffer);

  // Kept for error texts after redirects have moved url_ on.
  const std::string first_url_;
  std::string url_;
  const Clock::time_point started_;
  const Clock::time_point deadline_;
  const std::chrono::milliseconds connect_timeout_;
  // Set once any redirect has been followed, so a failing status names the first address too.
  bool redirected_ = false;

  // Members are destroyed in reverse order, so request_ closes before connection_ before session_,
  // the order the handles need.
  UniqueInternet session_;
  UniqueInternet connection_;
  UniqueInternet request_;
  DWORD status_ = 0;
  // The length the answer announced, when it did and its body is not chunked.
  std::optional<unsigned long long> announced_;
  // Body bytes read from the network for the current request, compressed ones under gzip; reset by
  // send and compared with announced_.
  unsigned long long received_ = 0;
  std::optional<http::GzipDecoder> gzip_;
  // Compressed bytes not yet decoded lie in raw_ from raw_from_ for raw_size_ bytes, kept across
  // read calls.
  std::array<std::byte, kRawPiece> raw_{};
  std::size_t raw_from_ = 0;
  std::size_t raw_size_ = 0;
};

// With 1024 of an announced 4096 bytes read this gives "operation timed out after 30001
// milliseconds with 1024 out of 4096 bytes received"; with no announced length "out of" is left
// out.
std::string WinHttpResponse::timed_out_text() const {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
  std::string text = "operation timed out after " + std::to_string(elapsed.count()) +
                     " milliseconds with " + std::to_string(received_);
  if (announced_) text += " out of " + std::to_string(*announced_);
  return text + " bytes received";
}

// No request exists yet, so a failure here names first_url_. Redirects are switched off for the
// session as well as for each request in send.
Result<void> WinHttpResponse::open_session() {
  // No proxy whatever the system or the environment says.
  session_.reset(::WinHttpOpen(user_agent().c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session_) {
    return make_error(describe_failure(first_url_, "Network Error", error_text(::GetLastError())));
  }
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(session_.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  return success();
}

// Called before each blocking step, so every step gets a fresh bound from the same deadline. With
// 5000 ms left and connect_timeout_ 10000, connect, send and receive all get 5000; a
// connect_timeout_ of 0 becomes 1 ms.
bool WinHttpResponse::bound_next_calls() {
  const auto remaining = left();
  if (remaining.count() <= 0) return false;
  const int total = static_cast<int>(std::min<long long>(remaining.count(), INT_MAX));
  const int connect = static_cast<int>(
      std::min<long long>(total, std::max<long long>(1, connect_timeout_.count())));
  HINTERNET handle = request_ ? request_.get() : session_.get();
  // A name lookup in progress is never cut short (0: no limit).
  ::WinHttpSetTimeouts(handle, 0, connect, total, total);
  if (request_) {
    DWORD response = static_cast<DWORD>(total);
    ::WinHttpSetOption(request_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response,
                       sizeof response);
  }
  return true;
}

// Per-response state is cleared first, so a redirect's answer never inherits the status, length or
// buffered bytes of the hop before; the old request is dropped before its connection.
Result<void> WinHttpResponse::send(const std::string& url) {
  url_ = url;
  request_.reset();
  connection_.reset();
  status_ = 0;
  announced_.reset();
  received_ = 0;
  raw_from_ = raw_size_ = 0;
  const std::optional<Url> parsed = parse_url(url);
  if (!parsed) return make_error(describe_failure(url_, "Bad URL", "not an absolute address"));
  // An installer fetched over plain HTTP could be replaced by anyone on the
  // path, so nothing but https is ever requested, redirects included.
  if (parsed->scheme != "https") {
    return make_error(describe_failure(url_, "Unknown Scheme", "only https addresses are fetched"));
  }
  std::string host = parsed->host;
  // An IPv6 literal such as "[::1]" loses its brackets, since WinHttpConnect takes the bare
  // address.
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  const INTERNET_PORT port = parsed->port.empty()
                                 ? INTERNET_DEFAULT_HTTPS_PORT
                                 : static_cast<INTERNET_PORT>(std::stoul(parsed->port));
  // The fragment is never sent; a query is, even an empty one, which leaves a lone "?".
  const std::string object = parsed->path + (parsed->has_query ? "?" + parsed->query : "");

  // A time-out is named by the kind its step would fail with: Connection Failed up to sending,
  // Network Error while waiting for the head.
  if (!bound_next_calls())
    return make_error(describe_failure(url_, "Connection Failed", timed_out_text()));
  connection_.reset(::WinHttpConnect(session_.get(), win32::to_wide(host).c_str(), port, 0));
  if (!connection_) return make_error(failure(::GetLastError(), Stage::sending));
  const wchar_t* accept[] = {L"*/*", nullptr};
  // The path and query are sent as the URL parser serialised them.
  request_.reset(::WinHttpOpenRequest(
      connection_.get(), L"GET", win32::to_wide(object).c_str(), L"HTTP/1.1", WINHTTP_NO_REFERER,
      accept,
      WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
  if (!request_) return make_error(failure(::GetLastError(), Stage::sending));
  // Cookies, authentication and WinHTTP's own redirects are kept out; await_final_head follows
  // redirects itself.
  DWORD disabled =
      WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION;
  ::WinHttpSetOption(request_.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
  if (!bound_next_calls())
    return make_error(describe_failure(url_, "Connection Failed", timed_out_text()));
  static constexpr wchar_t kHeaders[] = L"Accept-Encoding: gzip\r\n";
  if (!::WinHttpSendRequest(request_.get(), kHeaders, static_cast<DWORD>(-1L),
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    const DWORD code = ::GetLastError();
    return make_error(failure(code, Stage::sending));
  }
  if (!bound_next_calls())
    return make_error(describe_failure(url_, "Network Error", timed_out_text()));
  if (!::WinHttpReceiveResponse(request_.get(), nullptr)) {
    return make_error(failure(::GetLastError(), Stage::receiving));
  }
  DWORD size = sizeof status_;
  // A status that cannot be read as a number is reported at the sending stage, which failure_kind
  // names Bad Status.
  if (!::WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status_, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return make_error(failure(ERROR_WINHTTP_INVALID_SERVER_RESPONSE, Stage::sending));
  }
  const auto chunked = header_text(request_.get(), WINHTTP_QUERY_TRANSFER_ENCODING);
  const auto length = header_text(request_.get(), WINHTTP_QUERY_CONTENT_LENGTH);
  // A Content-Length is ignored when the body is chunked; announced_ then stays empty and the body
  // ends only when WinHTTP has no more data.
  if (length && !(chunked && chunked->find(L"chunked") != std::wstring::npos)) {
    try {
      announced_ = std::stoull(*length);
    } catch (const std::exception&) {
      return make_error(describe_failure(url_, "Bad Header", "invalid Content-Length"));
    }
  }
  return success();
}

// followed counts redirects already taken, so max_redirects 2 sends A, B and C and fails on C's
// redirect. A redirect code without a Location field ends the loop as the final answer.
Result<void> WinHttpResponse::await_final_head(int max_redirects) {
  std::string next = first_url_;
  for (int followed = 0;; ++followed) {
    if (auto sent = send(next); !sent) return sent;
    const std::optional<std::wstring> location =
        is_followed_redirect(status_) ? header_text(request_.get(), WINHTTP_QUERY_LOCATION)
                                      : std::nullopt;
    if (!location) break;
    if (followed == max_redirects) {
      return make_error(
          describe_failure(url_, "Too Many Redirects",
                           "more than " + std::to_string(max_redirects) + " redirects in a row"));
    }
    auto resolved = winhttp::resolve_location(url_, win32::to_utf8_lossy(*location));
    if (!resolved) return make_error(describe_failure(url_, "Bad URL", resolved.error()));
    if (!resolved->starts_with("https://")) {
      return make_error(
          describe_failure(*resolved, "Unknown Scheme", "redirects are followed to https only"));
    }
    redirected_ = true;
    next = std::move(*resolved);
  }
  // Only the last hop's status is judged; 400 and above fail with the address that gave it.
  if (status_ >= 400) {
    std::string text = url_ + ": status code " + std::to_string(status_);
    if (redirected_) text += " (redirected from " + first_url_ + ")";
    return make_error(std::move(text));
  }
  const auto coding = header_text(request_.get(), WINHTTP_QUERY_CONTENT_ENCODING);
  // The coding must match exactly; any other coding, or none, is passed through undecoded.
  if (coding && (*coding == L"gzip" || *coding == L"x-gzip")) gzip_.emplace();
  return success();
}

// A read that failed with the time-out used up: WinHTTP says so with its own
// code, Wine's with the socket's.
Error WinHttpResponse::read_failure() const {
  // The last error is read first, before another call can replace it. Any failure once the
  // deadline has passed is reported as a time-out, whatever its code.
  const DWORD code = ::GetLastError();
  if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT || left().count() <= 0) {
    return make_error(timed_out_text());
  }
  return make_error(error_text(code));
}

Result<std::size_t> WinHttpResponse::read_network(std::span<std::byte> buffer) {
  // Once the announced length is in, WinHTTP is not asked again.
  if (announced_ && received_ >= *announced_) return std::size_t{0};
  // Once the time-out has passed the next read fails, even while bytes are
  // still arriving.
  if (!bound_next_calls()) return make_error(timed_out_text());
  DWORD available = 0;
  // An available count of 0 means the body has ended, and got stays 0.
  if (!::WinHttpQueryDataAvailable(request_.get(), &available)) return read_failure();
  DWORD got = 0;
  if (available > 0) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(available, buffer.size()));
    if (!::WinHttpReadData(request_.get(), buffer.data(), want, &got)) return read_failure();
  }
  received_ += got;
  // WinHTTP ends a body quietly when the connection closes early.
  if (got == 0 && announced_ && received_ < *announced_) {
    return make_error("transfer closed with " + std::to_string(*announced_ - received_) +
                      " bytes remaining to read");
  }
  return static_cast<std::size_t>(got);
}

Result<std::size_t> WinHttpResponse::read_raw(std::span<std::byte> buffer) {
  return read_network(buffer);
}

// A decode step can take input yet produce nothing, as while a gzip header is read, so the loop
// goes on until output appears or the network ends. At that end a member still open means the
// stream was cut short.
Result<std::size_t> WinHttpResponse::read_decoded(std::span<std::byte> buffer) {
  for (;;) {
    if (raw_size_ == 0) {
      auto got = read_network(raw_);
      if (!got) return std::move(got).take_error();
      if (*got == 0) {
        if (gzip_->inside_member()) return make_error("unexpected end of gzip data");
        return std::size_t{0};
      }
      raw_from_ = 0;
      raw_size_ = *got;
    }
    // Only bytes not yet consumed are offered; leftovers stay in raw_ for the next call.
    auto step = gzip_->decode(std::span(raw_).subspan(raw_from_, raw_size_), buffer);
    if (!step) return std::move(step).take_error();
    raw_from_ += step->consumed;
    raw_size_ -= step->consumed;
    if (step->produced > 0) return step->produced;
  }
}

}  // namespace

// The response comes back with its final head received and its status below 400; on any error it
// is dropped, closing whatever handles it opened.
Result<std::unique_ptr<HttpResponse>> http_get(std::string_view url,
                                               const HttpGetOptions& options) {
  auto response = std::make_unique<WinHttpResponse>(std::string(url), options);
  if (auto opened = response->open_session(); !opened) return std::move(opened).take_error();
  if (auto head = response->await_final_head(options.max_redirects); !head) {
    return std::move(head).take_error();
  }
  return std::unique_ptr<HttpResponse>(std::move(response));
}

}  // namespace pelora::platform
