#pragma once
// The HTTPS client lives in a module of its own, loaded on the first request,
// so that a process which never downloads never maps the TLS and HTTP
// libraries it needs; the check of a downloaded program's signature, which
// needs the same TLS library, lives there too. This is the one symbol the
// module exports and what it hands back; program and module are built
// together, from one tree.

#include <memory>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "platform/framework/result.h"

namespace pelora::platform {

struct HttpClientModule {
  Result<std::unique_ptr<HttpResponse>> (*http_get)(std::string_view url,
                                                    const HttpGetOptions& options);
  // signed_publisher (platform/code_signature.h) for the file open at `fd`.
  Result<std::string> (*signed_publisher)(int fd);
};

// The module's file, looked for in the folder of the running executable.
inline constexpr char kHttpClientModuleFile[] = "libpelora_http_client.so";
inline constexpr char kHttpClientModuleEntry[] = "pelora_http_client_module";
using HttpClientModuleEntry = const HttpClientModule* (*)();

}  // namespace pelora::platform
