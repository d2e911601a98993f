// The number a page asks the lookup for is written into a page script, so an
// accepted number must be nothing but a RIF or a cédula: its characters can
// never leave the script's string literal.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/seniat/taxpayer_id.h"
#include "fuzz_check.h"

namespace {

bool digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string kind = input.ConsumeRandomLengthString(8);
  if (input.ConsumeBool()) kind = input.ConsumeBool() ? "rif" : "cedula";
  const std::string value = input.ConsumeRemainingBytesAsString();

  const bool accepted = pelora::commands::validate_taxpayer_id(kind, value);
  const bool rif = kind == "rif" && value.size() == 10 &&
                   std::string_view("VEJGPC").find(value[0]) != std::string_view::npos &&
                   digits(std::string_view(value).substr(1));
  const bool cedula = kind == "cedula" && value.size() >= 6 && value.size() <= 8 && digits(value);
  FUZZ_CHECK(accepted == (rif || cedula));
  if (accepted) {
    for (char c : value) FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'));
  }
  return 0;
}
