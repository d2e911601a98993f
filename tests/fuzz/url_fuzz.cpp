// Addresses as pages and the engine hand them over. A URL that parses
// serialises to a text that parses again to itself, as the URL standard
// promises, and an http(s) host comes out in lower case.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "platform/url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = pelora::platform::parse_url(text);
  if (!url) return 0;
  const auto again = pelora::platform::parse_url(url->href);
  FUZZ_CHECK(static_cast<bool>(again));
  FUZZ_CHECK(again->href == url->href);
  FUZZ_CHECK(again->host == url->host);
  FUZZ_CHECK(again->path == url->path);
  FUZZ_CHECK(again->fragment == url->fragment);
  if (url->scheme == "http" || url->scheme == "https") {
    for (char c : url->host) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
  }
  return 0;
}
