#pragma once
// Where a redirect leads: its Location field read against the address that
// answered, as a browser reads it.

#include <string>
#include <string_view>

#include "platform/framework/result.h"

namespace pelora::platform::winhttp {

// The absolute address `location` names from `base`, in the URL standard's
// serialisation; an error text when the result is no absolute URL.
Result<std::string> resolve_location(std::string_view base, std::string_view location);

}  // namespace pelora::platform::winhttp
