#include <windows.h>

#include "platform/environment.h"

namespace pelora::platform {
namespace {

std::wstring wide_from_utf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed);
  return wide;
}

}  // namespace

std::optional<std::string> environment_text(std::string_view name) {
  const std::wstring key = wide_from_utf8(name);
  if (key.empty() || key.find_first_of(std::wstring_view(L"=\0", 2)) != std::wstring::npos) {
    return std::nullopt;
  }
  // The value may change between the two calls; ask again until it fits.
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(length);
  }
  // WC_ERR_INVALID_CHARS makes a lone surrogate fail the conversion.
  const int size = static_cast<int>(value.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), size,
                                           nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), size, text.data(), needed,
                        nullptr, nullptr);
  return text;
}

}  // namespace pelora::platform
