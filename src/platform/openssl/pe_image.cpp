/*
 * Finds, from the first bytes of a file, the file offsets of the PE header's CheckSum and of its
 * certificate-table directory entry, and where the table lies. Every read is checked against the
 * bytes present in `head`, and any read past them or any failed check gives nullopt.
 */
#include "platform/openssl/pe_image.h"

namespace pelora::platform::openssl {
namespace {

std::optional<std::uint32_t> u32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  // The bounds check uses 64-bit offsets, so an offset taken from the file cannot wrap. A read
  // past the buffer gives nullopt rather than data.
  if (at + 4 > bytes.size()) return std::nullopt;
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::optional<std::uint16_t> u16(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  if (at + 2 > bytes.size()) return std::nullopt;
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

constexpr std::uint16_t kPe32 = 0x10B;
constexpr std::uint16_t kPe32Plus = 0x20B;
constexpr std::uint32_t kSecurityDirectory = 4;

}  // namespace

std::optional<PeLayout> read_pe_layout(std::span<const std::uint8_t> head,
                                       std::uint64_t file_size) {
  if (head.size() < 64 || head[0] != 'M' || head[1] != 'Z') return std::nullopt;
  // The four bytes at 0x3C give the offset of the PE signature, and that signature must lie inside
  // `head`.
  const auto pe = u32(head, 0x3C);
  const auto signature = pe ? u32(head, *pe) : std::nullopt;
  if (!signature || *signature != 0x00004550) return std::nullopt;  // "PE\0\0"
  const std::uint64_t optional = *pe + 24;
  const auto magic = u16(head, optional);
  if (!magic || (*magic != kPe32 && *magic != kPe32Plus)) return std::nullopt;
  // The data directories follow the fixed part of the optional header, whose
  // size depends on its kind; their count comes just before them.
  const std::uint64_t directories = optional + (*magic == kPe32Plus ? 112 : 96);
  const auto count = u32(head, directories - 4);
  if (!count || *count <= kSecurityDirectory) return std::nullopt;
  PeLayout layout;
  layout.checksum_offset = optional + 64;
  // E.g. a signature at 0x80 puts the optional header at 0x98. For PE32+ the directories then
  // start at 0x108, the CheckSum lies at 0xD8 and the certificate entry at 0x128.
  layout.directory_entry_offset = directories + 8 * kSecurityDirectory;
  const auto table = u32(head, layout.directory_entry_offset);
  const auto size = u32(head, layout.directory_entry_offset + 4);
  if (!table || !size || *size < 8) return std::nullopt;
  layout.table_offset = *table;
  layout.table_size = *size;
  // A table that starts before the end of its own directory entry would break the ordered hash
  // ranges. A table that does not end the file is treated as absent.
  if (layout.table_offset < layout.directory_entry_offset + 8 ||
      layout.table_offset + layout.table_size != file_size) {
    return std::nullopt;
  }
  return layout;
}

}  // namespace pelora::platform::openssl
