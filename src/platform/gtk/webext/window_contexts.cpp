#include "platform/gtk/webext/window_contexts.h"

#include <memory>

#include "platform/gtk/glib_ptr.h"

namespace pelora::platform::gtk {
namespace {

constexpr char kWindowContextsKey[] = "bridge-window-contexts";

struct WindowContexts {
  GObjectPtr<JSCContext> page;
  GObjectPtr<JSCContext> bridge;
};

void destroy_window_contexts(gpointer data) {
  std::unique_ptr<WindowContexts>(static_cast<WindowContexts*>(data));
}

}  // namespace

// A context's wrapper lives only while someone holds it. Each release of
// the last hold tells the script heap that the window's whole object graph
// may have been abandoned, which brings the next collection forward; made
// and dropped on every call (the bridge's world on the way out, the page's
// once the answer was delivered), they had the collector run about every
// hundred calls, waking all its helper threads each time.
void keep_window_contexts(WebKitFrame* frame, WebKitScriptWorld* world) {
  auto contexts = std::make_unique<WindowContexts>(WindowContexts{
      GObjectPtr<JSCContext>(webkit_frame_get_js_context(frame)),
      GObjectPtr<JSCContext>(webkit_frame_get_js_context_for_script_world(frame, world))});
  g_object_set_data_full(G_OBJECT(frame), kWindowContextsKey, contexts.release(),
                         destroy_window_contexts);
}

}  // namespace pelora::platform::gtk
