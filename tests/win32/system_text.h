#pragma once
// The text a test expects for a system error, written out here rather than
// taken from the code under test, so that the format itself is checked.

#include <windows.h>

#include <string>

#include "platform/win32/wide_text.h"

namespace pelora::win32_testing {

inline std::string system_text(DWORD code) {
  wchar_t* message = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text(message, length);
  ::LocalFree(message);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  return platform::win32::to_utf8_lossy(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace pelora::win32_testing
