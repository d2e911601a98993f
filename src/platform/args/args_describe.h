#pragma once
// How the argument reader names a JSON value it did not expect, and reads
// unsigned integers strictly, on simdjson's On-Demand values.

#include <simdjson.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/framework/result.h"

namespace pelora::platform::args_detail {

// The reason text for a payload that is not well-formed JSON where it was read.
std::string not_json(simdjson::error_code error);

// "string \"9100\"", "integer `-1`", "floating point `9100.5`", "sequence"...
// Fails (with the not_json reason) when the value is malformed.
Result<std::string> describe(simdjson::ondemand::value& value);
Result<std::string> describe(simdjson::ondemand::document& document);

// A JSON integer within [0, max], or the reason why not, e.g.
// "invalid type: floating point `9100.5`, expected u16".
Result<std::uint64_t> read_unsigned(simdjson::ondemand::value& value, std::uint64_t max,
                                    std::string_view expected);

}  // namespace pelora::platform::args_detail
