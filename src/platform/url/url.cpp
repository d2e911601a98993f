/*
 * Turns an address into its URL components in two passes: preprocess cleans the text, then Parser
 * walks it one byte at a time through a state machine, each state reading the byte at pointer_ and
 * moving pointer_ or state_ for the next step, and filling a Record whose optional fields keep
 * absent apart from empty. Bytes pending for the current component wait in buffer_, which each
 * state that uses it clears before the next one needs it. to_url then flattens the Record into a
 * Url and builds href from those same serialisations. Any failing step makes the whole parse yield
 * nullopt, with no partial result.
 */
#include "platform/url/url.h"

#include <cstdint>
#include <vector>

#include "platform/url/url_host.h"
#include "platform/url/url_percent.h"
#include "platform/text/utf8.h"

// The basic URL parser of the URL standard, without a base URL and without
// state overrides: the reading every web engine gives an address, so that a
// decision made on a parsed URL is made on what the engine will load.

namespace pelora::platform {
namespace {

using url_detail::append_percent_encoded;
using url_detail::EncodeSet;
using url_detail::parse_host;

// Marks the position past the last byte; at() otherwise yields 0 to 255, so a state can always
// tell end of input from a byte.
constexpr int kEnd = -1;

// ASCII only, so the bytes of multi-byte UTF-8 sequences pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Tested on the already encoded segment buffer, where '%' is kept as it is, so '%2E' and '%2e'
// count as a dot just as '.' does.
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// Accepts '|' as well as ':'; the path state rewrites a leading 'C|' to 'C:' in file URLs, and
// shorten_path protects only the ':' form.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The port a special scheme leaves out of its URLs; -1 for none.
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

bool is_special(std::string_view scheme) { return scheme == "file" || default_port(scheme) != -1; }

// Leading and trailing C0 controls and spaces go, and every tab and newline
// anywhere; text that is not UTF-8 is read with replacement characters.
std::string preprocess(std::string_view text) {
  std::string valid = utf8_lossy(text);
  std::string_view view = valid;
  while (!view.empty() && static_cast<unsigned char>(view.front()) <= 0x20) view.remove_prefix(1);
  while (!view.empty() && static_cast<unsigned char>(view.back()) <= 0x20) view.remove_suffix(1);
  std::string out;
  out.reserve(view.size());
  for (const char c : view) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// One value per state of the basic parser that an address without base URL or override can reach.
enum class State {
  scheme_start,
  scheme,
  special_authority_slashes,
  special_authority_ignore_slashes,
  path_or_authority,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// The URL before serialisation: host nullopt means no authority at all, while an empty string is
// an empty host; port nullopt also covers the scheme's default; opaque_path is set instead of path
// for URLs such as 'mailto:x'.
struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<int> port;
  std::vector<std::string> path;
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

class Parser {
 public:
  explicit Parser(std::string input) : input_(std::move(input)) {}

  std::optional<Record> run() {
    for (;; ++pointer_) {
      if (!step()) return std::nullopt;
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
    }
    return std::move(url_);
  }

 private:
  int c() const { return at(pointer_); }
  // Any index outside the input reads as kEnd.
  int at(std::ptrdiff_t i) const {
    return (i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size()))
               ? static_cast<unsigned char>(input_[i])
               : kEnd;
  }
  // The code point after the current one, as the standard's "remaining".
  int next() const { return at(pointer_ + 1); }
  // Depends on url_.scheme, which stays empty until the ':' is read, so nothing counts as special
  // before then.
  bool special() const { return is_special(url_.scheme); }
  bool ends_authority(int ch) const {
    // A backslash ends the authority only for special schemes; elsewhere it stays part of the
    // authority text.
    return ch == kEnd || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\');
  }
  bool is_slash(int ch) const { return ch == '/' || (special() && ch == '\\'); }

  // The next step reads the current code point again, in the new state.
  void reconsume_in(State next) {
    state_ = next;
    // Works because run() increments pointer_ after every step; this decrement cancels that
    // increment.
    --pointer_;
  }
  void start_query() {
    url_.query = "";
    state_ = State::query;
  }
  void start_fragment() {
    url_.fragment = "";
    state_ = State::fragment;
  }

  bool step() {
    const int ch = c();
    switch (state_) {
      case State::scheme_start:
        if (!is_alpha(ch)) return false;  // no base URL to be relative to
        buffer_ += lower(static_cast<char>(ch));
        state_ = State::scheme;
        return true;
      case State::scheme:
        return scheme(ch);
      case State::special_authority_slashes:
        state_ = State::special_authority_ignore_slashes;
        if (ch == '/' && next() == '/') {
          ++pointer_;
        } else {
          --pointer_;
        }
        return true;
      case State::special_authority_ignore_slashes:
        if (ch != '/' && ch != '\\') reconsume_in(State::authority);
        return true;
      case State::path_or_authority:
        if (ch == '/') {
          state_ = State::authority;
        } else {
          reconsume_in(State::path);
        }
        return true;
      case State::authority:
        return authority(ch);
      case State::host:
        return host(ch);
      case State::port:
        return port(ch);
      case State::file:
        url_.scheme = "file";
        url_.host = "";
        state_ = (ch == '/' || ch == '\\') ? State::file_slash : State::path;
        if (state_ == State::path) --pointer_;
        return true;
      case State::file_slash:
        if (ch == '/' || ch == '\\') {
          state_ = State::file_host;
        } else {
          reconsume_in(State::path);
        }
        return true;
      case State::file_host:
        return file_host(ch);
      case State::path_start:
        path_start(ch);
        return true;
      case State::path:
        path(ch);
        return true;
      case State::opaque_path:
        opaque_path(ch);
        return true;
      case State::query:
        query(ch);
        return true;
      case State::fragment:
        if (ch != kEnd) {
          const char byte = static_cast<char>(ch);
          append_percent_encoded(*url_.fragment, std::string_view(&byte, 1), EncodeSet::fragment);
        }
        return true;
    }
    return false;
  }

  bool scheme(int ch) {
    if (is_alpha(ch) || is_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
      // Scheme bytes are lower-cased as they arrive, so 'HTTP:' matches 'http' in special().
      buffer_ += lower(static_cast<char>(ch));
      return true;
    }
    if (ch != ':') return false;  // no scheme, and no base URL
    url_.scheme = std::move(buffer_);
    buffer_.clear();
    if (url_.scheme == "file") {
      state_ = State::file;
    } else if (special()) {
      state_ = State::special_authority_slashes;
    } else if (next() == '/') {
      state_ = State::path_or_authority;
      ++pointer_;
    } else {
      // Anything else after the colon, as in 'mailto:a@b', becomes an opaque path kept whole
      // instead of split into segments.
      url_.opaque_path = "";
      state_ = State::opaque_path;
    }
    return true;
  }

  // Collects the authority without knowing yet whether it holds credentials; only an '@' tells, so
  // the host is reached by rewinding once the end of the authority is seen.
  bool authority(int ch) {
    if (ch == '@') {
      // Only the last '@' ends the credentials; earlier ones belong to them.
      if (at_sign_seen_) buffer_ = "%40" + buffer_;
      at_sign_seen_ = true;
      // The first ':' of all credentials text splits username from password; password_token_seen_
      // outlives this call, so after it every later ':' and '@' goes into the password, encoded.
      for (const char byte : buffer_) {
        if (byte == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        std::string& target = password_token_seen_ ? url_.password : url_.username;
        append_percent_encoded(target, std::string_view(&byte, 1), EncodeSet::userinfo);
      }
      buffer_.clear();
      return true;
    }
    if (ends_authority(ch)) {
      if (at_sign_seen_ && buffer_.empty()) return false;
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::host;
      return true;
    }
    buffer_ += static_cast<char>(ch);
    return true;
  }

  bool host(int ch) {
    if (ch == ':' && !inside_brackets_) {
      if (buffer_.empty()) return false;
      return end_host(State::port);
    }
    if (ends_authority(ch)) {
      --pointer_;
      if (special() && buffer_.empty()) return false;
      return end_host(State::path_start);
    }
    if (ch == '[') inside_brackets_ = true;
    if (ch == ']') inside_brackets_ = false;
    buffer_ += static_cast<char>(ch);
    return true;
  }

  bool end_host(State next) {
    url_.host = parse_host(buffer_, special());
    if (!url_.host) return false;
    buffer_.clear();
    state_ = next;
    return true;
  }

  bool port(int ch) {
    if (is_digit(ch)) {
      buffer_ += static_cast<char>(ch);
      return true;
    }
    if (!ends_authority(ch)) return false;
    if (!buffer_.empty()) {
      long value = 0;
      for (const char digit : buffer_) {
        value = value * 10 + (digit - '0');
        // Checked after every digit, so a long run of digits fails at the first value above 65535
        // instead of growing without bound.
        if (value > 65535) return false;
      }
      url_.port = value == default_port(url_.scheme) ? std::nullopt : std::optional<int>(value);
      buffer_.clear();
    }
    reconsume_in(State::path_start);
    return true;
  }

  bool file_host(int ch) {
    if (ch != kEnd && ch != '/' && ch != '\\' && ch != '?' && ch != '#') {
      buffer_ += static_cast<char>(ch);
      return true;
    }
    // Steps back so the next state reads the terminator that ended the host.
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/x" names a drive, not a host; the path state takes the
      // buffer as its first segment.
      state_ = State::path;
    } else if (buffer_.empty()) {
      url_.host = "";
      state_ = State::path_start;
    } else {
      url_.host = parse_host(buffer_, true);
      if (!url_.host) return false;
      // Host parsing has already lower-cased the name, so 'LOCALHOST' also becomes the empty host.
      if (*url_.host == "localhost") url_.host = "";
      buffer_.clear();
      state_ = State::path_start;
    }
    return true;
  }

  void path_start(int ch) {
    if (special()) {
      state_ = State::path;
      if (ch != '/' && ch != '\\') --pointer_;
    } else if (ch == '?') {
      start_query();
    } else if (ch == '#') {
      start_fragment();
    } else if (ch != kEnd) {
      state_ = State::path;
      if (ch != '/') --pointer_;
    }
  }

  void path(int ch) {
    if (ch != kEnd && !is_slash(ch) && ch != '?' && ch != '#') {
      const char byte = static_cast<char>(ch);
      // Bytes are encoded as they arrive, so the dot tests below see the encoded segment.
      append_percent_encoded(buffer_, std::string_view(&byte, 1), EncodeSet::path);
      return;
    }
    if (is_double_dot(buffer_)) {
      shorten_path();
      if (!is_slash(ch)) url_.path.emplace_back();
    } else if (is_single_dot(buffer_)) {
      if (!is_slash(ch)) url_.path.emplace_back();
    } else {
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.path.push_back(buffer_);
    }
    buffer_.clear();
    if (ch == '?') {
      start_query();
    } else if (ch == '#') {
      start_fragment();
    }
  }

  void shorten_path() {
    if (url_.scheme == "file" && url_.path.size() == 1 &&
        is_normalized_windows_drive_letter(url_.path[0])) {
      return;
    }
    if (!url_.path.empty()) url_.path.pop_back();
  }

  void opaque_path(int ch) {
    if (ch == '?') {
      start_query();
    } else if (ch == '#') {
      start_fragment();
    } else if (ch != kEnd) {
      const char byte = static_cast<char>(ch);
      // This set escapes only control and non-ASCII bytes, so spaces and punctuation stay literal
      // in an opaque path.
      append_percent_encoded(*url_.opaque_path, std::string_view(&byte, 1), EncodeSet::c0_control);
    }
  }

  void query(int ch) {
    // The query is collected whole and encoded in one call when '#' or the end arrives, with the
    // apostrophe escaped as well for special schemes.
    if (ch != kEnd && ch != '#') {
      buffer_ += static_cast<char>(ch);
      return;
    }
    append_percent_encoded(*url_.query, buffer_,
                           special() ? EncodeSet::special_query : EncodeSet::query);
    buffer_.clear();
    if (ch == '#') start_fragment();
  }

  // The preprocessed text; pointer_ indexes its bytes and equals its size while kEnd is read.
  std::string input_;
  std::ptrdiff_t pointer_ = 0;
  State state_ = State::scheme_start;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  // Stays set across later '@'s once the first ':' of the credentials has been seen.
  bool password_token_seen_ = false;
  Record url_;
};

// An opaque path is written as stored; a segmented one gets '/' before each segment, so a single
// empty segment gives '/' and no segments give ''.
std::string serialize_path(const Record& record) {
  if (record.opaque_path) return *record.opaque_path;
  std::string out;
  for (const auto& segment : record.path) {
    out += '/';
    out += segment;
  }
  return out;
}

Url to_url(Record record) {
  Url url;
  url.scheme = std::move(record.scheme);
  url.username = std::move(record.username);
  url.password = std::move(record.password);
  url.host = record.host.value_or("");
  if (record.port) url.port = std::to_string(*record.port);
  url.path = serialize_path(record);
  url.has_query = record.query.has_value();
  url.query = record.query.value_or("");
  url.has_fragment = record.fragment.has_value();
  url.fragment = record.fragment.value_or("");

  url.href = url.scheme + ":";
  if (record.host) {
    url.href += "//";
    if (!url.username.empty() || !url.password.empty()) {
      url.href += url.username;
      if (!url.password.empty()) url.href += ":" + url.password;
      url.href += '@';
    }
    url.href += url.host;
    if (!url.port.empty()) url.href += ":" + url.port;
  } else if (!record.opaque_path && record.path.size() > 1 && record.path[0].empty()) {
    // Without "/." the path's leading "//" would read back as a host.
    url.href += "/.";
  }
  url.href += url.path;
  if (url.has_query) url.href += "?" + url.query;
  if (url.has_fragment) url.href += "#" + url.fragment;
  return url;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  auto record = Parser(preprocess(text)).run();
  if (!record) return std::nullopt;
  return to_url(std::move(*record));
}

}  // namespace pelora::platform
