#pragma once
// The common form of a byte array, read straight from the JSON text: a ticket
// arrives as hundreds of thousands of small integers written plainly
// ("[27,64,0,255]"), which one scan of the text converts in a fraction of
// the time a walk over the parsed elements takes.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelora::platform::args_detail {

// `text` starts at the array's '['. When the array is
// written compactly, as JSON.stringify writes it, and every element is an
// integer 0 to 255 in plain decimal (no sign, fraction, exponent or leading
// zero), the first `limit` elements are appended to `out` and the element
// count is returned. nullopt for anything else: the array is then read by
// the JSON parser, which also says what is wrong.
std::optional<std::size_t> read_plain_byte_array(std::string_view text, std::size_t limit,
                                                 std::vector<std::uint8_t>& out);

}  // namespace pelora::platform::args_detail
