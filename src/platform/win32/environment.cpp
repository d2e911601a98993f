#include "platform/environment.h"

#include <windows.h>

#include "platform/win32/environment_value.h"
#include "platform/win32/wide_text.h"

namespace pelora::platform {

// An unpaired surrogate in the value becomes U+FFFD here; environment_text
// tells such a value apart.
std::optional<std::string> environment_variable(std::string_view name) {
  const std::optional<std::wstring> value = win32::environment_value(name);
  if (!value) return std::nullopt;
  return win32::to_utf8_lossy(*value);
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
