// The printer address a page types. What parses is exactly the canonical
// dotted quad of the address it names (no second spelling reaches the
// network), and what the checks admit lies in the pharmacy's networks and on
// a printer port: a refused address never connects.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/printing/ipv4_text.h"
#include "commands/printing/print_raw.h"
#include "fuzz_check.h"

namespace {

std::string dotted(const pelora::commands::Ipv4Address& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

bool in_private_block(const pelora::commands::Ipv4Address& a) {
  const std::uint32_t value =
      (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
  return (value >> 24) == 10 || (value >> 20) == ((172u << 4) | 1u) || (value >> 16) == 0xC0A8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora::commands;
  FuzzedDataProvider input(data, size);
  const auto port = input.ConsumeIntegral<std::uint16_t>();
  const std::string host = input.ConsumeRemainingBytesAsString();

  const std::string_view trimmed = trim_white_space(host);
  FUZZ_CHECK(host.find(trimmed) != std::string::npos || trimmed.empty());
  const auto address = parse_dotted_quad(trimmed);
  if (address) {
    FUZZ_CHECK(dotted(*address) == trimmed);
    FUZZ_CHECK(is_pharmacy_network_address(*address) == in_private_block(*address));
  }
  const bool printer_port = (port >= 9100 && port <= 9109) || port == 515 || port == 631;
  FUZZ_CHECK(is_printer_port(port) == printer_port);
  return 0;
}
