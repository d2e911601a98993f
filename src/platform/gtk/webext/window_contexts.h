#pragma once
// Keeps the engine's wrappers of the script contexts of the window a frame
// shows, so that calls find them instead of making new ones.

#include <webkit2/webkit-web-extension.h>

namespace pelora::platform::gtk {

// Holds, on `frame`, the contexts of its current window in the page's world
// and in `world` until the frame's next window replaces them or the frame
// goes. The window itself is held no longer than the frame shows it.
void keep_window_contexts(WebKitFrame* frame, WebKitScriptWorld* world);

}  // namespace pelora::platform::gtk
