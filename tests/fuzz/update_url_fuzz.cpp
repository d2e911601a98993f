// An update address the page names decides what program the shell downloads
// and starts: whatever passes the check is a plain ".exe" file under the
// vendor's /desktop/ folder, read so by the URL parser too (no other host, no
// sub-folder, no query, no fragment, no user information).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/update/install_update.h"
#include "config/endpoints.h"
#include "fuzz_check.h"
#include "platform/url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!pelora::commands::validate_update_url(text)) return 0;

  const std::string prefix = std::string(pelora::config::vendor_origin) + "/desktop/";
  FUZZ_CHECK(text.size() <= 112 && text.starts_with(prefix) && text.ends_with(".exe"));
  const std::string_view name = text.substr(prefix.size());
  FUZZ_CHECK(name.size() >= 4 && name.find("..") == std::string_view::npos);

  const auto url = pelora::platform::parse_url(text);
  FUZZ_CHECK(url.has_value());
  FUZZ_CHECK(url->scheme == "https" && url->host == pelora::config::vendor_host);
  FUZZ_CHECK(url->port.empty() && url->username.empty() && url->password.empty());
  FUZZ_CHECK(url->path == "/desktop/" + std::string(name));
  FUZZ_CHECK(!url->has_query && !url->has_fragment);
  return 0;
}
