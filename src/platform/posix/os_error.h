#pragma once
// The text of a system error as it reaches a page: the system's message, then
// " (os error <code>)".

#include <string>

namespace pelora::platform::posix {

std::string os_error_text(int code);

}  // namespace pelora::platform::posix
