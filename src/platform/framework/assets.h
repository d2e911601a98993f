#pragma once
// The application's own pages, served on the local asset protocol.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelora::platform {

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // The file's bytes for an exact key such as "/index.html", or nothing.
  virtual std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const = 0;
  // Content-security-policy source hashes for a page (the framework adds them
  // only when a policy is configured).
  virtual std::vector<std::string> csp_hashes_for_page(std::string_view key) const = 0;
};

struct AssetResponse {
  int status = 200;
  std::string mime_type;
  std::vector<std::uint8_t> body;
};

// Answers one request of the local asset protocol: `url_path` is the path of
// the requested address, without query and fragment, still percent-encoded.
AssetResponse serve_asset(const AssetProvider& provider, std::string_view url_path);

}  // namespace pelora::platform
