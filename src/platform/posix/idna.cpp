#include "platform/idna.h"

#include <idn2.h>

#include <memory>

namespace pelora::platform {
namespace {

struct Idn2Free {
  void operator()(char* text) const { idn2_free(text); }
};

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view utf8_domain) {
  // libidn2 reads NUL-terminated text: an embedded NUL would cut the domain
  // short, and NUL is never part of a valid name anyway.
  if (utf8_domain.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string input(utf8_domain);
  char* raw = nullptr;
  const int status = idn2_to_ascii_8z(input.c_str(), &raw, IDN2_NONTRANSITIONAL);
  std::unique_ptr<char, Idn2Free> output(raw);
  if (status != IDN2_OK || !output) return std::nullopt;
  return std::string(output.get());
}

}  // namespace pelora::platform
