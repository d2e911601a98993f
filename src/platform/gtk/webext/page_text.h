#pragma once
// Reads a page string into UTF-8 whole: a lone surrogate becomes U+FFFD in
// its place, so that no name or payload ever turns into a shorter one.

#include <jsc/jsc.h>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/gtk/glib_ptr.h"

namespace pelora::platform::gtk {

// The string's length in UTF-16 code units, read without copying it.
std::size_t string_length(JSCValue* string);

// The string's text as bytes; `length` is its string_length. A string
// without lone surrogates comes as the engine's own conversion, uncopied.
GBytesPtr string_bytes(JSCValue* string, std::size_t length);

// The same text as a string, for the short ones.
std::optional<std::string> string_text(JSCValue* string, std::size_t length);

}  // namespace pelora::platform::gtk
