#pragma once
// The splash page and logo compiled into the program, each file kept as one
// Brotli stream and decoded afresh on every request.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets/perfect_hash.h"
#include "platform/framework/assets.h"

namespace pelora::config {

using CompressedAsset = std::span<const std::uint8_t>;
using CspHashList = std::span<const std::string_view>;

using AssetEntry = PerfectHashEntry<CompressedAsset>;
using AssetMap = PerfectHashMap<CompressedAsset>;
using PageCspMap = PerfectHashMap<CspHashList>;

// Views of constant data; whoever builds one keeps the data alive (the
// generated table refers to static arrays of the program).
struct AssetTableData {
  AssetMap assets;
  CspHashList global_csp_hashes;
  PageCspMap page_csp_hashes;
};

class EmbeddedAssetTable final : public platform::AssetProvider {
 public:
  explicit EmbeddedAssetTable(AssetTableData data) : data_(data) {}

  // The decoded file stored under exactly `path`; nothing when the path is not
  // in the table or its stream does not decode completely.
  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view path) const override;

  // The global hashes followed by the page's own.
  std::vector<std::string> csp_hashes_for_page(std::string_view path) const override;

  // Every entry in slot order, with its stored, still compressed, bytes.
  std::span<const AssetEntry> list_assets() const { return data_.assets.entries; }

 private:
  AssetTableData data_;
};

// The table generated at build time from the frontend folder.
EmbeddedAssetTable embedded_asset_table();

}  // namespace pelora::config
