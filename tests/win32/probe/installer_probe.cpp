// An installer for the update tests: writes the path it was started from,
// then each argument it got, one per line, to the file that
// PELORA_INSTALLER_REPORT names, and ends. The test signs it as the vendor
// would (tests/support/code_signing.py).

#include <windows.h>

#include <string>

#include "platform/win32/wide_text.h"

int wmain(int argc, wchar_t** argv) {
  wchar_t report[4096];
  const DWORD length = ::GetEnvironmentVariableW(L"PELORA_INSTALLER_REPORT", report, 4096);
  if (length == 0 || length >= 4096) return 2;
  wchar_t own[4096];
  const DWORD own_length = ::GetModuleFileNameW(nullptr, own, 4096);
  std::string lines = pelora::platform::win32::to_utf8_lossy(std::wstring(own, own_length)) + "\n";
  for (int i = 1; i < argc; ++i) lines += pelora::platform::win32::to_utf8_lossy(argv[i]) + "\n";
  // Written aside and moved into place, so a reader sees all of it or none.
  const std::wstring partial = std::wstring(report) + L".partial";
  const HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const BOOL wrote =
      ::WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
  ::CloseHandle(file);
  if (!wrote || !::MoveFileExW(partial.c_str(), report, MOVEFILE_REPLACE_EXISTING)) return 4;
  return 0;
}
