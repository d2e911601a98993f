#pragma once
// The picture that every window of the shell shows unless it brings its own.

#include <cstdint>
#include <optional>

#include "platform/framework/app.h"

namespace pelora::config {

// The executable's application icon: the icon group the build compiles from
// icons/icon.ico.
inline constexpr std::uint16_t application_icon_resource = 32512;

using DefaultWindowIcon = platform::AppContext::Icon;

// The application icon at the system's large-icon size as RGBA; nothing, and
// no word about it, when it cannot be had: the windows then keep the
// toolkit's own icon.
std::optional<DefaultWindowIcon> load_default_window_icon();

}  // namespace pelora::config
