/*
 * Turns compressed files and their layout into C++ source text. The text holds the hash key
 * constant, one byte array per slot, the displacement pairs and an entry table in slot order. A
 * factory function wraps them in an EmbeddedAssetTable. Both the arrays and the entries are named
 * by slot number, so entry i always refers to kStream i.
 */
#include "asset_table_source.h"

#include <cstdio>

namespace pelora::tools {
namespace {

std::string hex(std::uint64_t value, int digits) {
  char buffer[24];
  // %0*llx zero-pads to the given width, so 10 with 2 digits becomes 0x0a.
  std::snprintf(buffer, sizeof buffer, "0x%0*llx", digits, static_cast<unsigned long long>(value));
  return buffer;
}

// Octal escapes stop after three digits, so no following character can be
// read as part of one.
std::string string_literal(const std::string& text) {
  std::string literal = "\"";
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      literal += static_cast<char>(c);
    } else {
      char escape[8];
      // Each escape is always three octal digits, so '"' becomes \042.
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      literal += escape;
    }
  }
  return literal + "\"";
}

void append_stream(std::string& out, std::size_t slot, const CompressedFile& file) {
  out += "// " + file.path + ": " + std::to_string(file.original_size) + " bytes, " +
         std::to_string(file.stream.size()) + " as Brotli\n";
  out += "constexpr std::uint8_t kStream" + std::to_string(slot) + "[] = {";
  for (std::size_t i = 0; i < file.stream.size(); ++i) {
    // Sixteen bytes per line, with each line indented by four spaces.
    out += (i % 16 == 0) ? "\n    " : " ";
    out += hex(file.stream[i], 2) + ",";
  }
  out += "\n};\n\n";
}

}  // namespace

std::string asset_table_source(const std::vector<CompressedFile>& files,
                               const AssetLayout& layout) {
  std::string out =
      "// Generated at build time by asset_table_gen from the frontend folder; edits are lost.\n"
      "#include \"config/assets/embedded_asset_table.h\"\n\n"
      "namespace pelora::config {\n"
      "namespace {\n\n";
  out += "constexpr std::uint64_t kHashKey = " + hex(layout.hash_key, 16) + "ULL;\n\n";

  for (std::size_t slot = 0; slot < layout.slot_to_path.size(); ++slot) {
    append_stream(out, slot, files[layout.slot_to_path[slot]]);
  }

  // An empty list is written as "{}" because C++ does not allow arrays of size zero.
  std::string displacements = "{}";
  std::string entries = "{}";
  if (!layout.displacements.empty()) {
    out += "constexpr Displacement kDisplacements[] = {\n";
    for (const auto& d : layout.displacements) {
      out += "    {" + std::to_string(d.d1) + "u, " + std::to_string(d.d2) + "u},\n";
    }
    out += "};\n\n";
    displacements = "kDisplacements";
  }
  if (!layout.slot_to_path.empty()) {
    out += "constexpr AssetEntry kEntries[] = {\n";
    for (std::size_t slot = 0; slot < layout.slot_to_path.size(); ++slot) {
      out += "    {" + string_literal(files[layout.slot_to_path[slot]].path) + ", kStream" +
             std::to_string(slot) + "},\n";
    }
    out += "};\n\n";
    entries = "kEntries";
  }

  out +=
      "}  // namespace\n\n"
      "EmbeddedAssetTable embedded_asset_table() {\n"
      "  return EmbeddedAssetTable(AssetTableData{\n"
      "      AssetMap{kHashKey, " +
      displacements + ", " + entries +
      "},\n"
      "      CspHashList{},\n"
      "      PageCspMap{kHashKey, {}, {}},\n"
      "  });\n"
      "}\n\n"
      "}  // namespace pelora::config\n";
  return out;
}

}  // namespace pelora::tools
