/*
 * Turns a system error code into the system's own message, with trailing line breaks cut, followed
 * by the code in brackets. last_error_text applies this to GetLastError.
 */
#include "platform/win32/os_error.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace pelora::platform::win32 {

std::string os_error_text(std::uint32_t code) {
  wchar_t buffer[2048];
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, buffer, ARRAYSIZE(buffer), nullptr);
  std::string message;
  // When FormatMessageW has no text for the code, the message names FormatMessageW's own error,
  // and the code is still appended below.
  if (length == 0) {
    message =
        "Unknown error (FormatMessageW() returned error " + std::to_string(::GetLastError()) + ")";
  } else {
    // The system ends its messages with a line break.
    while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r')) --length;
    message = to_utf8_lossy(std::wstring_view(buffer, length));
  }
  return message + " (os error " + std::to_string(code) + ")";
}

std::string last_error_text() { return os_error_text(::GetLastError()); }

}  // namespace pelora::platform::win32
