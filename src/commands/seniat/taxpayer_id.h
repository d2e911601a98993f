#pragma once
// The numbers a taxpayer lookup accepts: a cédula of 6 to 8 ASCII digits, or
// a RIF of one letter of "VEJGPC" and nine ASCII digits. Nothing is trimmed
// or case-folded first.

#include <string_view>

namespace pelora::commands {

bool validate_taxpayer_id(std::string_view kind, std::string_view value);

// The lookup page's search field for `kind`: "p_rif" for "rif", else "p_cedula".
std::string_view seniat_search_field_id(std::string_view kind);

}  // namespace pelora::commands
