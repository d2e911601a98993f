#pragma once
// The libcurl implementation of http_get (platform/http_client.h), exported by
// the HTTPS client module.

#include <memory>
#include <string_view>

#include "platform/http_client.h"
#include "platform/framework/result.h"

namespace pelora::platform::curl {

Result<std::unique_ptr<HttpResponse>> curl_http_get(std::string_view url,
                                                    const HttpGetOptions& options);

}  // namespace pelora::platform::curl
