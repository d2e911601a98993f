#pragma once
// Writes the C++ source that holds the embedded asset table.

#include <cstdint>
#include <string>
#include <vector>

#include "asset_layout.h"

namespace pelora::tools {

struct CompressedFile {
  std::string path;  // "/" followed by the path below the frontend folder
  std::vector<std::uint8_t> stream;
  std::size_t original_size = 0;
};

// `files[layout.slot_to_path[slot]]` is stored in `slot`.
std::string asset_table_source(const std::vector<CompressedFile>& files, const AssetLayout& layout);

}  // namespace pelora::tools
