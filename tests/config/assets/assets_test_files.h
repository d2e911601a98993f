/*
 * Reads a file as raw bytes, finds files under the source tree and turns bytes into text, so tests
 * can compare table output with the frontend files.
 */
#pragma once
// Reading the frontend files that the embedded table must reproduce.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace pelora::config::testing {

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty vector, because reading stops at once.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> source_file(std::string_view relative) {
  // Relative to PELORA_SOURCE_DIR, a macro the build defines.
  return read_bytes(std::filesystem::path(PELORA_SOURCE_DIR) / relative);
}

inline std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace pelora::config::testing
