#include "platform/win32/wide_text.h"

#include <windows.h>

#include <climits>

#include "platform/text/utf8.h"

namespace pelora::platform::win32 {
namespace {

std::optional<std::string> narrow(std::wstring_view text, DWORD flags) {
  if (text.empty()) return std::string();
  if (text.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(text.size());
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, out.data(), needed, nullptr, nullptr);
  return out;
}

}  // namespace

std::wstring to_wide(std::string_view text) {
  // The system's own conversion would also replace, but not exactly as the
  // rest of the program does; one decoder decides for all.
  const std::string valid = utf8_lossy(text);
  if (valid.empty() || valid.size() > INT_MAX) return {};
  const int length = static_cast<int>(valid.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, valid.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, valid.data(), length, out.data(), needed);
  return out;
}

std::string to_utf8_lossy(std::wstring_view text) {
  // Without WC_ERR_INVALID_CHARS the system writes U+FFFD for a lone surrogate.
  return narrow(text, 0).value_or(std::string());
}

std::optional<std::string> to_utf8(std::wstring_view text) {
  return narrow(text, WC_ERR_INVALID_CHARS);
}

}  // namespace pelora::platform::win32
