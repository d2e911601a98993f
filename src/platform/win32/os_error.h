#pragma once
// The text of a system error as it reaches a page: the system's message, then
// " (os error <code>)".

#include <cstdint>
#include <string>

namespace pelora::platform::win32 {

std::string os_error_text(std::uint32_t code);

// The calling thread's last error (GetLastError), as text.
std::string last_error_text();

}  // namespace pelora::platform::win32
