#pragma once

#include "platform/framework/app.h"

namespace pelora::platform::gtk {

// Makes `icon` (RGBA, row after row) the icon of every window created later.
Result<void> set_default_window_icon(const AppContext::Icon& icon);

}  // namespace pelora::platform::gtk
