#pragma once
// An environment variable as the system holds it, before any decision on
// how to turn UTF-16 that is not well formed into UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace pelora::platform::win32 {

// Nothing when the variable is not set or the name cannot name one; an empty
// text when it is set and empty.
std::optional<std::wstring> environment_value(std::string_view name);

}  // namespace pelora::platform::win32
