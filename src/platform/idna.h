#pragma once
// Internationalised domain names: the UTS #46 ToASCII step of the URL host
// parser, non-transitional, as web engines apply it to a domain.

#include <optional>
#include <string>
#include <string_view>

namespace pelora::platform {

// The ASCII form of a domain given as UTF-8 (already percent-decoded): mapped
// (full-width forms, ideographic full stops, case), normalised and
// Punycode-encoded label by label. nullopt when the domain is not a valid
// internationalised name.
std::optional<std::string> domain_to_ascii(std::string_view utf8_domain);

}  // namespace pelora::platform
