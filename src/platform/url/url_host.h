#pragma once
// The host parser of the URL standard: what a URL's host reads as, in the
// form the URL serialises it.

#include <optional>
#include <string>
#include <string_view>

namespace pelora::platform::url_detail {

// The serialised host of `input` (the text between the authority's '@' and
// its port or path): a lower-case ASCII domain after percent-decoding and
// IDNA, a dotted IPv4 address, a bracketed IPv6 address, or for schemes
// that are not special an opaque host. nullopt when the host is invalid.
std::optional<std::string> parse_host(std::string_view input, bool special_scheme);

}  // namespace pelora::platform::url_detail
