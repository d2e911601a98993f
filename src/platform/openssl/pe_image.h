#pragma once
// The parts of a Windows program image (PE/COFF) that its Authenticode
// signature concerns: where the certificate table lies, and which bytes the
// image hash leaves out.

#include <cstdint>
#include <optional>
#include <span>

namespace pelora::platform::openssl {

struct PeLayout {
  // File offsets of the optional header's CheckSum field (4 bytes) and of the
  // certificate table's entry in the data directories (8 bytes).
  std::uint64_t checksum_offset = 0;
  std::uint64_t directory_entry_offset = 0;
  // The certificate table itself; it must end the file.
  std::uint64_t table_offset = 0;
  std::uint64_t table_size = 0;
};

// The layout of `head`, the first bytes of a file of `file_size` bytes;
// nullopt when it is no program image with a certificate table at its end.
std::optional<PeLayout> read_pe_layout(std::span<const std::uint8_t> head, std::uint64_t file_size);

}  // namespace pelora::platform::openssl
