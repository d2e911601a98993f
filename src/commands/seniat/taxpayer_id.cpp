/*
 * Checks the shape of a cédula or RIF before a lookup and picks the search field for its kind; any
 * other kind is rejected.
 */
#include "commands/seniat/taxpayer_id.h"

#include <algorithm>

namespace pelora::commands {
namespace {

bool ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool validate_taxpayer_id(std::string_view kind, std::string_view value) {
  if (kind == "cedula") {
    return value.size() >= 6 && value.size() <= 8 && ascii_digits(value);
  }
  if (kind == "rif") {
    constexpr std::string_view kLetters = "VEJGPC";
    // The size test runs first, so value[0] is in range. For example "V123456789" passes, while
    // "v123456789" fails on the lowercase letter.
    return value.size() == 10 && kLetters.find(value[0]) != std::string_view::npos &&
           ascii_digits(value.substr(1));
  }
  return false;
}

std::string_view seniat_search_field_id(std::string_view kind) {
  return kind == "rif" ? "p_rif" : "p_cedula";
}

}  // namespace pelora::commands
