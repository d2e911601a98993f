#include "platform/posix/os_error.h"

#include <string.h>

namespace pelora::platform::posix {

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not be `buffer`;
  // strerror itself is not safe to call from several threads.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace pelora::platform::posix
