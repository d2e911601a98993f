/*
 * Rewrites the fixed text of one URL pattern component into the form the URL parser writes, or
 * fails with a description when the parser would rewrite that text in a way the pattern cannot
 * follow. canonicalize_fixed_text picks the rule for each component. Protocol and hostname are
 * lower-cased and limited to a small character set, and port is limited to digits and range. The
 * pathname is checked for dot segments or spaces, and username, password, search and hash are
 * percent-encoded with that component's set. The helpers share no state.
 */
#include "platform/patterns/url_pattern_canonical.h"

#include <vector>

namespace pelora::platform::url_pattern_detail {
namespace {

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The percent-encode sets of the URL standard, over printable ASCII (the
// only characters that reach here).
constexpr std::string_view fragment_set = " \"<>`";
constexpr std::string_view special_query_set = " \"#<>'";
constexpr std::string_view path_set = " \"#<>?`{}";
constexpr std::string_view userinfo_set = " \"#<>?`{}/:;=@[\\]^|";

// Each character found in `set` becomes '%' and the two upper-case hex digits of its byte, so ' '
// (0x20) becomes "%20". Every other character is copied unchanged.
std::string percent_encode(std::string_view text, std::string_view set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (set.find(c) != std::string_view::npos) {
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// Always yields at least one piece and keeps empty pieces: "a..b" on '.' gives "a", "", "b", and
// "" gives one empty piece. Passing npos as the length takes the rest of the text.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(sep, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

// Keeps letters, digits, '+', '-' and '.', in lower case, so "HTTPS" becomes "https". The first
// other character fails the whole component.
Result<std::string> protocol(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!is_alnum(c) && c != '+' && c != '-' && c != '.') {
      return make_error(std::string("'") + c + "' cannot occur in a protocol");
    }
    out += lower(c);
  }
  return out;
}

bool is_canonical_ipv4(std::string_view text) {
  const auto labels = split(text, '.');
  if (labels.size() != 4) return false;
  for (auto label : labels) {
    if (label.empty() || label.size() > 3 || (label.size() > 1 && label[0] == '0')) return false;
    int value = 0;
    for (char c : label) {
      if (!is_digit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
  }
  return true;
}

// The URL parser reads a host whose last label is a number as an IPv4
// address.
bool ends_in_a_number(const std::vector<std::string_view>& labels) {
  // A final empty label from a trailing '.' is passed over, so in "10.0.0.1." the label "1" is
  // tested. The labels arrive lower-cased from hostname(), so "0X1F" has already become "0x1f" and
  // counts as hex.
  std::string_view last = labels.back();
  if (last.empty() && labels.size() > 1) last = labels[labels.size() - 2];
  if (last.empty()) return false;
  if (last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return last.starts_with("0x") &&
         last.substr(2).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Host names are compared in lower case. Text that the URL parser would
// rewrite rather than keep (IPv4 shorthands like "10.1", punycode labels,
// characters outside letters, digits, '-', '_' and '.') is refused, so that a
// pattern never means something other than it reads.
Result<std::string> hostname(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!is_alnum(c) && c != '-' && c != '_' && c != '.') {
      return make_error(std::string("'") + c + "' cannot occur in a host name pattern");
    }
    out += lower(c);
  }
  const auto labels = split(out, '.');
  for (auto label : labels) {
    if (label.starts_with("xn--")) {
      return make_error("punycode labels are not supported in host name patterns");
    }
  }
  const bool numeric_last = ends_in_a_number(labels);
  if (numeric_last && !is_canonical_ipv4(out)) {
    return make_error("IPv4 addresses other than the complete dotted form are not supported");
  }
  return out;
}

Result<std::string> port(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return make_error(std::string("'") + c + "' cannot occur in a port");
  }
  // Leading zeros are ignored for the range check but kept in the result. "080" stays "080";
  // "0065536" fails because its significant part "65536" has five digits and compares above
  // "65535".
  size_t first = text.find_first_not_of('0');
  std::string_view significant = first == std::string_view::npos ? "" : text.substr(first);
  if (significant.size() > 5 || (significant.size() == 5 && significant > "65535")) {
    return make_error("port " + std::string(text) + " is above 65535");
  }
  return std::string(text);
}

// Compared in lower case, so "%2E" and "%2E%2e" count as dot segments too.
bool is_dot_segment(std::string_view segment) {
  std::string lowered;
  for (char c : segment) lowered += lower(c);
  return lowered == "." || lowered == "%2e" || lowered == ".." || lowered == ".%2e" ||
         lowered == "%2e." || lowered == "%2e%2e";
}

// The URL parser would remove "." and ".." segments and turn '\' into '/';
// a pattern relying on either is refused rather than rewritten.
Result<std::string> special_pathname(std::string_view text) {
  if (text.find('\\') != std::string_view::npos) {
    return make_error("'\\' cannot occur in a path pattern");
  }
  const bool leading_slash = !text.empty() && text[0] == '/';
  auto segments = split(text, '/');
  for (size_t i = 0; i < segments.size(); ++i) {
    // Without a leading '/', the first segment continues whatever precedes it.
    if (i == 0 && !leading_slash) continue;
    if (is_dot_segment(segments[i])) {
      return make_error("dot segments (\".\", \"..\") are not supported in path patterns");
    }
  }
  // Only reached once every segment passes; the text is then percent-encoded with the path set.
  return percent_encode(text, path_set);
}

// Opaque paths are returned unchanged; only a space is refused.
Result<std::string> opaque_pathname(std::string_view text) {
  if (text.find(' ') != std::string_view::npos) {
    return make_error("' ' cannot occur in an opaque path pattern");
  }
  return std::string(text);
}

}  // namespace

Result<std::string> canonicalize_fixed_text(UrlComponent component, std::string_view text,
                                            bool special_path) {
  // Empty text is returned before any component rule, so an empty port, hostname or path is
  // accepted for every component.
  if (text.empty()) return std::string();
  switch (component) {
    case UrlComponent::protocol:
      return protocol(text);
    case UrlComponent::username:
    case UrlComponent::password:
      return percent_encode(text, userinfo_set);
    case UrlComponent::hostname:
      return hostname(text);
    case UrlComponent::port:
      return port(text);
    case UrlComponent::pathname:
      return special_path ? special_pathname(text) : opaque_pathname(text);
    case UrlComponent::search:
      return percent_encode(text, special_query_set);
    case UrlComponent::hash:
      return percent_encode(text, fragment_set);
  }
  return std::string(text);
}

}  // namespace pelora::platform::url_pattern_detail
