#pragma once
// IP address hosts as the URL standard reads and writes them: IPv4 in all
// its number forms (0x7f.1 is 127.0.0.1), IPv6 with its one "::".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelora::platform::url_detail {

// A domain whose last label is a number is read as an IPv4 address.
bool ends_in_a_number(std::string_view ascii_domain);

std::optional<std::uint32_t> parse_ipv4(std::string_view text);
std::string serialize_ipv4(std::uint32_t address);

using Ipv6Address = std::array<std::uint16_t, 8>;

// The text between the brackets.
std::optional<Ipv6Address> parse_ipv6(std::string_view text);
// Without brackets, lower-case hex, the first longest run of zeros as "::".
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace pelora::platform::url_detail
