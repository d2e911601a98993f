#pragma once
// The program's own application icon, read from the icon resources that the
// build put into the executable.

#include <cstdint>

#include "platform/framework/app.h"
#include "platform/framework/result.h"

namespace pelora::platform {

// Icon resource `resource_id` of the running executable at the system's size
// for large icons, as RGBA pixels, rows top first. Fails when the executable
// has no such resource or the picture cannot be read.
Result<AppContext::Icon> load_executable_icon(std::uint16_t resource_id);

}  // namespace pelora::platform
