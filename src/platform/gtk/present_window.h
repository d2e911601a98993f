#pragma once
// Bringing a toplevel to the foreground. Window managers that prevent focus
// stealing only flag a window that asks for the focus by itself; with the
// user's consent handed over from the process the user started, it comes up.

#include <gtk/gtk.h>

#include "platform/framework/app.h"

namespace pelora::platform::gtk {

// Presents `window`; with `permission` (may be null), on the user's behalf.
void present_window(GtkWindow* window, const ForegroundPermission* permission);

}  // namespace pelora::platform::gtk
