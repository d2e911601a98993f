#pragma once
// The one window the shell opens at start.

#include "platform/framework/app.h"

namespace pelora::config {

inline constexpr std::string_view main_window_label = "main";

// The settings not listed here stay at the framework's defaults: not
// centred, no maximum size, resizable, decorated, visible and focused at
// creation, not always on top.
platform::WindowSpec main_window_spec();

}  // namespace pelora::config
