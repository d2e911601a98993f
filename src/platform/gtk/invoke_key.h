#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelora::platform::gtk {

// A fresh per-run key of 128 random bits as 32 lower-case hex digits, or
// nothing when the system cannot supply randomness.
std::optional<std::string> draw_invoke_key();

// Compares in time independent of where the texts differ, so that a page
// cannot learn the key byte by byte.
bool keys_equal(std::string_view expected, std::string_view given);

}  // namespace pelora::platform::gtk
