#pragma once
// Page strings are UTF-16 and may hold lone surrogates, which have no UTF-8
// form. These helpers let a string cross into UTF-8 whole: a lone surrogate
// becomes U+FFFD, the way JSON.stringify and TextEncoder treat it, and never
// cuts the text short.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelora::platform {

// How many UTF-16 code units the valid UTF-8 text `utf8` takes.
std::size_t utf16_length(std::string_view utf8);

// The text of a JSON string literal (quotes included) as UTF-8, every
// escaped lone surrogate read as U+FFFD; nothing when it is no literal.
std::optional<std::string> json_string_text(std::string_view literal);

}  // namespace pelora::platform
