/*
 * Turns a redirect's Location text into an absolute address against the address that answered. A
 * full address is taken as it stands, "//" gets the base's scheme, "/" the base's origin, and
 * anything else is joined to the base's path, query or fragment; the joined text is parsed again
 * and the parser's href returned.
 */
#include "platform/winhttp/location.h"

#include <optional>

#include "platform/url/url.h"

namespace pelora::platform::winhttp {
namespace {

bool has_scheme(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

// "scheme://authority" of an absolute URL's serialisation.
std::string_view origin_part(std::string_view href) {
  const std::size_t authority = href.find("//");
  if (authority == std::string_view::npos) return href.substr(0, href.find(':') + 1);
  const std::size_t path = href.find_first_of("/?#", authority + 2);
  return href.substr(0, path);
}

}  // namespace

Result<std::string> resolve_location(std::string_view base, std::string_view location) {
  const std::optional<Url> from = parse_url(base);
  if (!from) return make_error(std::string(base) + ": not an absolute address");
  const std::string& href = from->href;
  std::string joined;
  if (has_scheme(location)) {
    joined = location;
  } else if (location.starts_with("//")) {
    joined = from->scheme + ":" + std::string(location);
  } else if (location.starts_with("/")) {
    joined = std::string(origin_part(href)) + std::string(location);
  } else {
    // Relative to the folder of the base's path, or to the whole base for a
    // query or fragment alone.
    const std::string_view without_fragment = std::string_view(href).substr(0, href.find('#'));
    if (location.empty() || location.starts_with("#")) {
      joined = std::string(without_fragment) + std::string(location);
    } else if (location.starts_with("?")) {
      joined = std::string(without_fragment.substr(0, without_fragment.find('?'))) +
               std::string(location);
    } else {
      const std::string_view origin = origin_part(href);
      joined = std::string(origin) + from->path.substr(0, from->path.rfind('/') + 1) +
               std::string(location);
    }
  }
  const std::optional<Url> resolved = parse_url(joined);
  // The error names the Location text as received, not the joined one.
  if (!resolved) return make_error(std::string(location) + ": not a valid redirect address");
  return resolved->href;
}

}  // namespace pelora::platform::winhttp
