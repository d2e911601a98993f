#include "platform/idna.h"

#include <windows.h>
#include <winnls.h>

#include <string>

// IdnToAscii lives in Normaliz.dll on older systems: link with -lnormaliz.

namespace pelora::platform {
namespace {

std::optional<std::wstring> to_utf16(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      wide.data(), length);
  return wide;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view utf8_domain) {
  if (utf8_domain.empty() || utf8_domain.find('\0') != std::string_view::npos) return std::nullopt;
  const auto wide = to_utf16(utf8_domain);
  if (!wide) return std::nullopt;
  // Flags 0: unassigned code points refused, no STD3 rules, which is what the
  // URL host parser asks of the mapping.
  const int length = IdnToAscii(0, wide->data(), static_cast<int>(wide->size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring ascii(static_cast<std::size_t>(length), L'\0');
  if (IdnToAscii(0, wide->data(), static_cast<int>(wide->size()), ascii.data(), length) != length) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(ascii.size());
  for (const wchar_t c : ascii) {
    // The result of ToASCII is ASCII by definition; anything else is a fault.
    if (c > 0x7F) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace pelora::platform
