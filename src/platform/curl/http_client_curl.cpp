// The HTTPS client over libcurl's multi interface, driven from the calling
// thread: the body is pulled as the caller reads, so it never has to be held
// whole. Redirects are followed here rather than by libcurl, which would also
// follow 300, 304, 305 and 306 and would not let the caller see the head of
// the final answer before its body.

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/curl/curl_handles.h"
#include "platform/curl/curl_http_get.h"
#include "platform/curl/failure_text.h"
#include "platform/http/failure_text.h"
#include "platform/http/gzip_decoder.h"
#include "platform/http_client.h"
#include "platform/posix/os_error.h"

namespace pelora::platform {
namespace {

using Clock = std::chrono::steady_clock;
using http::describe_failure;

// Body bytes waiting for the reader beyond this make libcurl pause the
// transfer until the reader catches up.
constexpr std::size_t kPauseAbove = 64 * 1024;
// Upper bound on one curl_multi_poll wait. After it, curl_multi_perform runs again even if no
// socket became ready.
constexpr int kPollMilliseconds = 1000;

// curl_global_init runs once per process, on the first curl_http_get from any thread; later calls
// skip it.
void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only these statuses are followed. Any other answer, 3xx included, is handed back to the caller
// as the final one.
bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string user_agent() {
  return std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

// `location` resolved against `base`, or the parser's complaint.
Result<std::string> resolve_location(const std::string& base, const std::string& location) {
  // The base is set first, so that setting the location second resolves a relative one such as
  // "/next" against it; an absolute location replaces the base outright.
  curl::UrlHandle url(curl_url());
  if (!url) return make_error("out of memory");
  if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0); code) {
    return make_error(curl_url_strerror(code));
  }
  if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0); code) {
    return make_error(location + ": " + curl_url_strerror(code));
  }
  // curl_url_get allocates the text; CurlText returns it through curl_free once it has been
  // copied.
  char* raw = nullptr;
  if (const CURLUcode code = curl_url_get(url.get(), CURLUPART_URL, &raw, 0); code) {
    return make_error(location + ": " + curl_url_strerror(code));
  }
  curl::CurlText text(raw);
  return std::string(text.get());
}

// One easy handle on a multi handle of its own, reused for every redirect hop through start().
// configure must run before await_final_head. read relies on gzip_, which await_final_head
// decides.
class CurlResponse final : public HttpResponse {
 public:
  CurlResponse(curl::MultiHandle multi, curl::EasyHandle easy, std::string url,
               Clock::time_point deadline)
      : multi_(std::move(multi)),
        easy_(std::move(easy)),
        first_url_(std::move(url)),
        deadline_(deadline) {}
  // Detaches while both handles still exist. The members are then destroyed in reverse order,
  // easy_ before multi_.
  ~CurlResponse() override { detach(); }
  CurlResponse(const CurlResponse&) = delete;
  CurlResponse& operator=(const CurlResponse&) = delete;

  int status() const override { return static_cast<int>(status_); }
  const std::string& url() const override { return url_; }

  Result<std::size_t> read(std::span<std::byte> buffer) override {
    // An empty buffer returns 0 without driving the transfer.
    if (buffer.empty()) return std::size_t{0};
    return gzip_ ? read_decoded(buffer) : read_raw(buffer);
  }

  Result<void> configure(const HttpGetOptions& options);
  Result<void> await_final_head(int max_redirects);

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);

  void start(std::string url);
  // attached_ makes a second call harmless, so start() and the destructor can both call it.
  void detach() {
    if (attached_) curl_multi_remove_handle(multi_.get(), easy_.get());
    attached_ = false;
  }
  template <class Predicate>
  void drive_until(Predicate ready);
  void collect_outcome();

  std::optional<std::string> header(const char* name) const;
  std::string transfer_failure() const;
  std::string body_failure() const;

  // Consumed bytes are skipped through pending_from_ rather than erased from the front.
  // fill_pending clears the string once all of it has been taken.
  std::size_t pending_size() const { return pending_.size() - pending_from_; }
  Result<bool> fill_pending();
  std::size_t take_pending(std::span<std::byte> buffer);
  Result<std::size_t> read_raw(std::span<std::byte> buffer);
  Result<std::size_t> read_decoded(std::span<std::byte> buffer);

  curl::MultiHandle multi_;
  curl::EasyHandle easy_;
  bool attached_ = false;
  // The address first asked for, kept for "redirected from" texts and for errors raised before any
  // hop.
  const std::string first_url_;
  std::string url_;
  // A single deadline shared by every hop and by the body's reading.
  const Clock::time_point deadline_;
  // libcurl writes its failure detail here through CURLOPT_ERRORBUFFER. start() empties it for
  // each hop.
  std::array<char, CURL_ERROR_SIZE> error_buffer_{};
  bool redirected_ = false;

  // The answer in progress.
  long status_ = 0;
  // Set by on_header when a final (status 200 or above) head ends.
  bool head_done_ = false;
  std::string pending_;
  std::size_t pending_from_ = 0;
  // Set when on_body refused bytes; fill_pending resumes the transfer before driving it again.
  bool paused_ = false;
  bool finished_ = false;
  CURLcode outcome_ = CURLE_OK;
  // Failures of the multi interface itself. Both failure texts check it before outcome_.
  std::string driver_failure_;
  // Engaged only when the final answer's coding is exactly gzip or x-gzip.
  std::optional<http::GzipDecoder> gzip_;
};

Result<void> CurlResponse::configure(const HttpGetOptions& options) {
  CURL* easy = easy_.get();
  CURLcode failed = CURLE_OK;
  // Once a setopt fails the rest are skipped, so the first failure is the one reported.
  auto set = [&](CURLoption option, auto value) {
    if (failed == CURLE_OK) failed = curl_easy_setopt(easy, option, value);
  };
  // libcurl copies string options, so this local may end with the function.
  const std::string agent = user_agent();
  set(CURLOPT_ERRORBUFFER, error_buffer_.data());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // An installer fetched over plain HTTP could be replaced by anyone on the
  // path, so nothing but https is ever requested, redirects included.
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  // "" disables the proxy even when the environment names one; "*" makes sure.
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  set(CURLOPT_USERAGENT, agent.c_str());
  // The header is asked for, but the decoding is ours: libcurl would also
  // decode other codings and refuse unknown ones, where only exactly "gzip"
  // and "x-gzip" bodies are to be decoded and every other body kept as sent.
  set(CURLOPT_ACCEPT_ENCODING, "gzip");
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_HEADERFUNCTION, &CurlResponse::on_header);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, &CurlResponse::on_body);
  set(CURLOPT_WRITEDATA, this);
  if (failed != CURLE_OK) {
    return make_error(describe_failure(first_url_, "Network Error", curl_easy_strerror(failed)));
  }
  return success();
}

// Resets all per-answer state before the handle is added again, so nothing from a previous hop
// leaks into the next answer.
void CurlResponse::start(std::string url) {
  detach();
  url_ = std::move(url);
  status_ = 0;
  head_done_ = false;
  pending_.clear();
  pending_from_ = 0;
  paused_ = false;
  finished_ = false;
  outcome_ = CURLE_OK;
  error_buffer_[0] = '\0';
  // Each hop is a transfer of its own for libcurl; the time left of the one
  // deadline is what it gets.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
  // At least 1 ms, since 0 would mean no time-out at all. With 300 ms left the hop gets 300; with
  // the deadline already past, the negative count becomes 1 and the hop fails at once.
  const long timeout_ms = std::max<long>(1, static_cast<long>(left.count()));
  CURLcode code = curl_easy_setopt(easy_.get(), CURLOPT_URL, url_.c_str());
  if (code == CURLE_OK) code = curl_easy_setopt(easy_.get(), CURLOPT_TIMEOUT_MS, timeout_ms);
  // Marking the transfer finished makes drive_until return at once, and transfer_failure then
  // reports outcome_.
  if (code != CURLE_OK) {
    finished_ = true;
    outcome_ = code;
    return;
  }
  if (const CURLMcode added = curl_multi_add_handle(multi_.get(), easy_.get()); added) {
    finished_ = true;
    driver_failure_ = curl_multi_strerror(added);
    return;
  }
  attached_ = true;
}

template <class Predicate>
void CurlResponse::drive_until(Predicate ready) {
  // Stops when the predicate holds, the transfer ends or the multi interface fails.
  while (!finished_ && !ready()) {
    int running = 0;
    if (const CURLMcode code = curl_multi_perform(multi_.get(), &running); code) {
      finished_ = true;
      driver_failure_ = curl_multi_strerror(code);
      return;
    }
    // Collected before waiting, so a finished transfer does not cost one more poll.
    collect_outcome();
    if (finished_ || ready()) return;
    // libcurl shortens the wait to its own next time-out.
    if (const CURLMcode code =
            curl_multi_poll(multi_.get(), nullptr, 0, kPollMilliseconds, nullptr);
        code) {
      finished_ = true;
      driver_failure_ = curl_multi_strerror(code);
      return;
    }
  }
}

// Drains every queued message; a DONE one records libcurl's result for the transfer.
void CurlResponse::collect_outcome() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
    if (message->msg == CURLMSG_DONE) {
      finished_ = true;
      outcome_ = message->data.result;
    }
  }
}

// The whole length is returned, because any other count makes libcurl abort the transfer.
size_t CurlResponse::on_header(char* data, size_t size, size_t count, void* self) {
  auto& response = *static_cast<CurlResponse*>(self);
  const size_t length = size * count;
  const std::string_view line(data, length);
  // An empty line ends a head; interim (1xx) heads are followed by another.
  if (!response.head_done_ && (line == "\r\n" || line == "\n")) {
    long status = 0;
    curl_easy_getinfo(response.easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    // 1xx heads are passed over, so "100 Continue" followed by "200" leaves status_ at 200.
    if (status >= 200) {
      response.status_ = status;
      response.head_done_ = true;
    }
  }
  return length;
}

size_t CurlResponse::on_body(char* data, size_t size, size_t count, void* self) {
  auto& response = *static_cast<CurlResponse*>(self);
  // Pauses only once 64 KiB are already waiting. Otherwise the whole chunk is appended, so pending
  // bytes can exceed the limit by one chunk.
  if (response.pending_size() >= kPauseAbove) {
    // libcurl keeps these bytes and offers them again once resumed.
    response.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  response.pending_.append(data, size * count);
  return size * count;
}

std::optional<std::string> CurlResponse::header(const char* name) const {
  struct curl_header* found = nullptr;
  // Index 0 and request -1 ask for the first such header of the latest answer, which is the
  // current hop's.
  if (curl_easy_header(easy_.get(), name, 0, CURLH_HEADER, -1, &found) != CURLHE_OK) {
    return std::nullopt;
  }
  return std::string(found->value);
}

Result<void> CurlResponse::await_final_head(int max_redirects) {
  start(first_url_);
  for (int followed = 0;; ++followed) {
    // Each pass waits for one hop's final head.
    drive_until([this] { return head_done_; });
    if (!head_done_) return make_error(transfer_failure());
    // A followed status without Location ends the loop, and that answer is returned as final.
    const std::optional<std::string> location =
        is_followed_redirect(status_) ? header("Location") : std::nullopt;
    if (!location) break;
    // followed counts the hops already taken. With max_redirects 2, the third redirect answer in a
    // row fails here.
    if (followed == max_redirects) {
      return make_error(
          describe_failure(url_, "Too Many Redirects",
                           "more than " + std::to_string(max_redirects) + " redirects in a row"));
    }
    auto next = resolve_location(url_, *location);
    if (!next) return make_error(describe_failure(url_, "Bad URL", next.error()));
    // The scheme is checked on the resolved address, so a relative location inherits https from
    // the base.
    if (!next->starts_with("https://")) {
      return make_error(
          describe_failure(*next, "Unknown Scheme", "redirects are followed to https only"));
    }
    redirected_ = true;
    start(std::move(*next));
  }
  // Statuses of 400 and above fail with the body unread.
  if (status_ >= 400) {
    std::string text = url_ + ": status code " + std::to_string(status_);
    if (redirected_) text += " (redirected from " + first_url_ + ")";
    return make_error(std::move(text));
  }
  const std::optional<std::string> coding = header("Content-Encoding");
  // The comparison is exact: "GZIP" or "gzip, br" leave the body as sent.
  if (coding && (*coding == "gzip" || *coding == "x-gzip")) gzip_.emplace();
  return success();
}

std::string CurlResponse::transfer_failure() const {
  if (!driver_failure_.empty()) return describe_failure(url_, "Network Error", driver_failure_);
  curl_off_t connect_time = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_CONNECT_TIME_T, &connect_time);
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  long os_errno = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &os_errno);
  // A connect time above zero means a connection was made; a non-zero code means a status line was
  // read.
  const curl::TransferFacts facts{connect_time > 0, status != 0};
  const std::string cause = os_errno != 0 ? posix::os_error_text(static_cast<int>(os_errno)) : "";
  return describe_failure(url_, curl::failure_kind(outcome_, facts), body_failure(), cause);
}

// The detail libcurl gave for the failure, or its generic text.
std::string CurlResponse::body_failure() const {
  if (!driver_failure_.empty()) return driver_failure_;
  if (error_buffer_[0] != '\0') return std::string(error_buffer_.data());
  return curl_easy_strerror(outcome_);
}

Result<bool> CurlResponse::fill_pending() {
  // With everything taken, the buffer is reset for reuse before more is pulled.
  if (pending_size() == 0) {
    pending_.clear();
    pending_from_ = 0;
    if (paused_) {
      paused_ = false;
      // May hand over the held bytes at once, through on_body.
      if (const CURLcode code = curl_easy_pause(easy_.get(), CURLPAUSE_CONT); code) {
        finished_ = true;
        outcome_ = code;
      }
    }
    // Pulls until bytes arrive or the transfer ends.
    drive_until([this] { return pending_size() > 0; });
  }
  if (pending_size() > 0) return true;
  // After the end, a failed outcome is an error; otherwise false marks a clean end of body.
  if (outcome_ != CURLE_OK || !driver_failure_.empty()) return make_error(body_failure());
  return false;
}

std::size_t CurlResponse::take_pending(std::span<std::byte> buffer) {
  // Copies at most what is waiting, so a read can return fewer bytes than the buffer holds.
  const std::size_t n = std::min(buffer.size(), pending_size());
  std::memcpy(buffer.data(), pending_.data() + pending_from_, n);
  pending_from_ += n;
  return n;
}

Result<std::size_t> CurlResponse::read_raw(std::span<std::byte> buffer) {
  auto more = fill_pending();
  if (!more) return std::move(more).take_error();
  return *more ? take_pending(buffer) : std::size_t{0};
}

Result<std::size_t> CurlResponse::read_decoded(std::span<std::byte> buffer) {
  // Loops because a decode step can consume input, such as gzip header bytes, without producing
  // output.
  for (;;) {
    auto more = fill_pending();
    if (!more) return std::move(more).take_error();
    if (!*more) {
      // The body ended inside a gzip member, so the data is cut short.
      if (gzip_->inside_member()) return make_error("unexpected end of gzip data");
      return std::size_t{0};
    }
    const auto* input = reinterpret_cast<const std::byte*>(pending_.data()) + pending_from_;
    auto step = gzip_->decode({input, pending_size()}, buffer);
    if (!step) return std::move(step).take_error();
    pending_from_ += step->consumed;
    if (step->produced > 0) return step->produced;
  }
}

}  // namespace

// Returns only once the final head has been read. The body is left for the caller's reads.
Result<std::unique_ptr<HttpResponse>> curl::curl_http_get(std::string_view url,
                                                          const HttpGetOptions& options) {
  initialise_curl_once();
  const std::string address(url);
  curl::MultiHandle multi(curl_multi_init());
  curl::EasyHandle easy(curl_easy_init());
  if (!multi || !easy) {
    return make_error(describe_failure(address, "Network Error", "out of memory"));
  }
  // The deadline is fixed here, once, and each hop gets only what remains of it.
  auto response = std::make_unique<CurlResponse>(std::move(multi), std::move(easy), address,
                                                 Clock::now() + options.total_timeout);
  if (auto configured = response->configure(options); !configured) {
    return std::move(configured).take_error();
  }
  if (auto head = response->await_final_head(options.max_redirects); !head) {
    return std::move(head).take_error();
  }
  return std::unique_ptr<HttpResponse>(std::move(response));
}

}  // namespace pelora::platform
