#pragma once
// Asking a window of the X display in DISPLAY to close, as a user does through
// the window manager. Kept apart from the tests: Xlib's macros clash with
// GoogleTest's names.

#include <string>

namespace pelora::testing_support {

enum class CloseRequest {
  // What a window manager sends the window itself (WM_DELETE_WINDOW).
  delete_window,
  // What a pager or task bar sends the window manager, which passes it on
  // (_NET_CLOSE_WINDOW).
  net_close_window,
};

// `window_id` in decimal, as xdotool prints it.
bool request_close(const std::string& window_id, CloseRequest how);

}  // namespace pelora::testing_support
