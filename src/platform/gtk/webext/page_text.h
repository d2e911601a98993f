#pragma once
// Reads a page string into UTF-8 whole: a lone surrogate becomes U+FFFD in
// its place, so that no name or payload ever turns into a shorter one.

#include <jsc/jsc.h>

#include <cstddef>
#include <optional>
#include <string>

namespace pelora::platform::gtk {

// The string's length in UTF-16 code units, read without copying it.
std::size_t string_length(JSCValue* string);

// The string's text; `length` is its string_length.
std::optional<std::string> string_text(JSCValue* string, std::size_t length);

}  // namespace pelora::platform::gtk
