#include "platform/win32/environment_value.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace pelora::platform::win32 {

std::optional<std::wstring> environment_value(std::string_view name) {
  const std::wstring key = to_wide(name);
  if (key.empty() || key.find_first_of(std::wstring_view(L"=\0", 2)) != std::wstring::npos) {
    return std::nullopt;
  }
  // The value may change between the two calls; ask again until it fits.
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the size needed, terminator included
  }
}

}  // namespace pelora::platform::win32
