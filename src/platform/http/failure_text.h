#pragma once
// How a failed request is described, whichever backend made it:
// "<url>: <kind>: <detail>[: <cause>]", the kind being one of those that
// platform/http_client.h lists.

#include <string>
#include <string_view>

namespace pelora::platform::http {

// The url, the detail and the cause are each left out when empty.
std::string describe_failure(std::string_view url, std::string_view kind, std::string_view detail,
                             std::string_view cause = {});

}  // namespace pelora::platform::http
