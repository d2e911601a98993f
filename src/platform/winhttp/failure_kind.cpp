#include "platform/winhttp/failure_kind.h"

#include <windows.h>
#include <winhttp.h>

#include "platform/win32/os_error.h"
#include "platform/win32/wide_text.h"

namespace pelora::platform::winhttp {

std::string_view failure_kind(std::uint32_t code, Stage stage) {
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "Dns Failed";
    case ERROR_WINHTTP_INVALID_URL:
      return "Bad URL";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "Unknown Scheme";
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return "Connection Failed";
    case ERROR_WINHTTP_TIMEOUT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
      // Running out of time, or losing the connection, before the request
      // was out is a failed connection; afterwards it is a failed read.
      return stage == Stage::sending ? "Connection Failed" : "Network Error";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return stage == Stage::sending ? "Bad Status" : "Bad Header";
    default:
      return "Network Error";
  }
}

std::string error_text(std::uint32_t code) {
  // WinHTTP's codes have their messages in winhttp.dll, not the system's
  // table; Wine's winhttp.dll carries none, so the bare code remains.
  const HMODULE module = ::GetModuleHandleW(L"winhttp.dll");
  if (module != nullptr && code > WINHTTP_ERROR_BASE && code < WINHTTP_ERROR_BASE + 200) {
    wchar_t buffer[512];
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    module, code, 0, buffer, ARRAYSIZE(buffer), nullptr);
    while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r')) --length;
    if (length > 0) {
      return win32::to_utf8_lossy(std::wstring_view(buffer, length)) + " (os error " +
             std::to_string(code) + ")";
    }
    return "WinHTTP error (os error " + std::to_string(code) + ")";
  }
  return win32::os_error_text(code);
}

}  // namespace pelora::platform::winhttp
