#pragma once
// Reading an IPv4 address that a page typed: the surrounding white space a
// user may leave, and the strict dotted-quad form.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelora::commands {

using Ipv4Address = std::array<std::uint8_t, 4>;

// `text` (UTF-8) without its leading and trailing characters of the Unicode
// White_Space property. Zero-width characters such as U+200B and U+FEFF are
// not white space and stay.
std::string_view trim_white_space(std::string_view text);

// Four decimal numbers of one to three ASCII digits, each at most 255 and none
// of several digits starting with 0, separated by single dots, nothing else.
std::optional<Ipv4Address> parse_dotted_quad(std::string_view text);

}  // namespace pelora::commands
