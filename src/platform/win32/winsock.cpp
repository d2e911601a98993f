#include "platform/win32/winsock.h"

#include <winsock2.h>

#include "platform/win32/os_error.h"

namespace pelora::platform::win32 {

Result<void> ensure_winsock() {
  // Never cleaned up: sockets may be in use on any thread until the end.
  static const int status = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (status != 0) return make_error(os_error_text(static_cast<std::uint32_t>(status)));
  return success();
}

}  // namespace pelora::platform::win32
