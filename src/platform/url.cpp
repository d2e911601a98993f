/*
 * Parses absolute addresses into a Url. parse_url finds the scheme itself and sends "scheme:" not
 * followed by "//" to parse_opaque; anything else goes to libcurl's URL API, and each part is
 * copied out. Both paths take has_query and has_fragment from the raw text and rebuild href with
 * serialise. Scheme and host are lower-cased in ASCII only.
 */
#include "platform/url.h"

#include <curl/curl.h>

#include <memory>

namespace pelora::platform {
namespace {

// These deleters make unique_ptr call libcurl's release functions, so the handle and each returned
// string are freed on every return path.
struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// The part's text, or "" when the address has none.
std::string get_part(CURLU* handle, CURLUPart part, unsigned int flags = 0) {
  char* raw = nullptr;
  // Any failure, an absent part included, yields "", so here an absent user or port reads the same
  // as an empty one.
  if (curl_url_get(handle, part, &raw, flags) != CURLUE_OK) return {};
  CurlString text(raw);
  return text ? std::string(text.get()) : std::string();
}

void lower_ascii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme's length when `text` starts with "<scheme>:", else 0.
size_t scheme_length(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_scheme_char(text[i], i == 0)) ++i;
  // A letter must come first and ':' must follow the scheme characters: "http:" gives 4, ":x" and
  // "abc" give 0, and "c:\x" gives 1.
  return (i > 0 && i < text.size() && text[i] == ':') ? i : 0;
}

// Query and fragment are told apart from "none" by the text itself: libcurl
// reports an empty fragment ("...#") as absent, the URL standard does not.
void split_query_and_fragment(std::string_view rest, Url& url) {
  // The first '#' ends the query, so "?a#b?c" gives query "a" and fragment "b?c".
  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.has_fragment = true;
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.has_query = true;
    url.query = std::string(rest.substr(question + 1));
  }
}

std::string serialise(const Url& url, bool opaque) {
  std::string href = url.scheme + ":";
  if (!opaque) {
    href += "//";
    // A password alone still writes userinfo, as ":pw@".
    if (!url.username.empty() || !url.password.empty()) {
      href += url.username;
      if (!url.password.empty()) href += ":" + url.password;
      href += "@";
    }
    href += url.host;
    if (!url.port.empty()) href += ":" + url.port;
  }
  href += url.path;
  if (url.has_query) href += "?" + url.query;
  if (url.has_fragment) href += "#" + url.fragment;
  return href;
}

// Addresses without an authority ("about:blank", "data:...", "blob:...")
// have an opaque path, which libcurl does not parse.
std::optional<Url> parse_opaque(std::string_view text, size_t scheme_len) {
  Url url;
  url.scheme = std::string(text.substr(0, scheme_len));
  lower_ascii(url.scheme);
  std::string_view rest = text.substr(scheme_len + 1);
  // The path runs to the first '?' or '#': "data:text/plain,hi#x" gives path "text/plain,hi" and
  // fragment "x".
  const size_t end_of_path = rest.find_first_of("?#");
  url.path = std::string(rest.substr(0, end_of_path));
  if (end_of_path != std::string_view::npos)
    split_query_and_fragment(rest.substr(end_of_path), url);
  url.href = serialise(url, true);
  return url;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  const size_t scheme_len = scheme_length(text);
  if (scheme_len == 0) return std::nullopt;  // only absolute addresses
  if (text.substr(scheme_len + 1, 2) != "//") return parse_opaque(text, scheme_len);

  CurlUrl handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string input(text);
  // CURLU_NON_SUPPORT_SCHEME lets schemes that libcurl cannot fetch still parse.
  if (curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return std::nullopt;
  }

  Url url;
  url.scheme = get_part(handle.get(), CURLUPART_SCHEME);
  lower_ascii(url.scheme);
  url.username = get_part(handle.get(), CURLUPART_USER);
  url.password = get_part(handle.get(), CURLUPART_PASSWORD);
  url.host = get_part(handle.get(), CURLUPART_HOST);
  lower_ascii(url.host);
  url.port = get_part(handle.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  url.path = get_part(handle.get(), CURLUPART_PATH);
  url.query = get_part(handle.get(), CURLUPART_QUERY);
  url.fragment = get_part(handle.get(), CURLUPART_FRAGMENT);
  const size_t authority_start = scheme_len + 3;
  const size_t tail = text.find_first_of("?#", authority_start);
  if (tail != std::string_view::npos) {
    // Only the flags are taken from marks; the query and fragment texts stay as libcurl gave them.
    Url marks;
    split_query_and_fragment(text.substr(tail), marks);
    url.has_query = marks.has_query;
    url.has_fragment = marks.has_fragment;
  }
  url.href = serialise(url, false);
  return url;
}

}  // namespace pelora::platform
