/*
 * Looks up embedded files and CSP hashes by exact path in perfect-hash maps, decompressing each
 * file body afresh on every request.
 */
#include "config/assets/embedded_asset_table.h"

#include "config/assets/brotli_decode.h"

namespace pelora::config {

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get_asset(
    std::string_view path) const {
  const AssetEntry* entry = data_.assets.find(path);
  if (entry == nullptr) return std::nullopt;
  return brotli_decode(entry->value);
}

std::vector<std::string> EmbeddedAssetTable::csp_hashes_for_page(std::string_view path) const {
  // The global list is copied first, so a page without an entry of its own still gets the global
  // hashes.
  std::vector<std::string> hashes(data_.global_csp_hashes.begin(), data_.global_csp_hashes.end());
  if (const auto* page = data_.page_csp_hashes.find(path)) {
    hashes.insert(hashes.end(), page->value.begin(), page->value.end());
  }
  return hashes;
}

}  // namespace pelora::config
