#pragma once
// Text at the Win32 boundary: UTF-8 inside the program, UTF-16 for the system.

#include <optional>
#include <string>
#include <string_view>

namespace pelora::platform::win32 {

// UTF-8 to UTF-16; invalid UTF-8 becomes U+FFFD.
std::wstring to_wide(std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8_lossy(std::wstring_view text);

// UTF-16 to UTF-8; nothing when the text holds an unpaired surrogate.
std::optional<std::string> to_utf8(std::wstring_view text);

}  // namespace pelora::platform::win32
