#pragma once
// Lower-casing by the Unicode character tables, compiled in so that every
// system the program is built for folds text the same way.

#include <string>
#include <string_view>

namespace pelora::platform {

// The character's simple lower-case mapping (one character for one, as
// UnicodeData.txt gives it); the character itself when it has none.
char32_t simple_lower_case(char32_t c);

// The text with every character lower-cased by its simple mapping. Bytes that
// are not valid UTF-8 become U+FFFD first, as utf8_lossy decodes them.
std::string lower_case_text(std::string_view bytes);

}  // namespace pelora::platform
