#pragma once
// Ownership of WinHTTP's handles (session, connection, request): each closed
// exactly once, the request before its connection before its session.

#include <windows.h>
#include <winhttp.h>

#include "platform/unique_resource.h"

namespace pelora::platform::winhttp {

struct InternetHandleTraits {
  static HINTERNET none() { return nullptr; }
  static bool valid(HINTERNET h) { return h != nullptr; }
  static void close(HINTERNET h) { ::WinHttpCloseHandle(h); }
};
using UniqueInternet = UniqueResource<HINTERNET, InternetHandleTraits>;

}  // namespace pelora::platform::winhttp
