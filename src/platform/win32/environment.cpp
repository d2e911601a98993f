#include "platform/environment.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace pelora::platform {

// An unpaired surrogate in the value becomes U+FFFD here; environment_text
// tells such a value apart.
std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring key = win32::to_wide(name);
  if (key.empty() || key.find_first_of(std::wstring_view(L"=\0", 2)) != std::wstring::npos) {
    return std::nullopt;
  }
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set and empty
    }
    if (length < value.size()) {
      value.resize(length);
      return win32::to_utf8_lossy(value);
    }
    value.resize(length);  // the size needed, terminator included
  }
}

std::filesystem::path temporary_folder() {
  std::wstring path(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0) return std::filesystem::path(L"C:\\Windows\\Temp\\");
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    path.resize(length + 1);
  }
}

}  // namespace pelora::platform
