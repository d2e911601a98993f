#include "platform/gtk/local_page_hold.h"

#include <utility>

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/local_scheme.h"

namespace pelora::platform::gtk {

// Long enough for a page of ours, its images included, to load and be drawn
// on a busy machine (600 ms was not, with several web views starting at
// once); short enough that nobody waits long if the view is never drawn (a
// hidden window). A drawn page is left as soon as it is drawn.
constexpr guint kLongestHoldMs = 1500;

struct LocalPageHold::State {
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitPolicyDecision> held;
  bool loaded = false;
  bool drawn = false;  // drawn since it finished loading
  gulong load_handler = 0;
  gulong draw_handler = 0;
  guint timer = 0;
  guint release_idle = 0;

  void release() {
    if (timer != 0) g_source_remove(std::exchange(timer, 0));
    if (release_idle != 0) g_source_remove(std::exchange(release_idle, 0));
    if (auto decision = std::move(held)) webkit_policy_decision_use(decision.get());
  }
};

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<LocalPageHold::State*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    state->loaded = false;
    state->drawn = false;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    state->loaded = true;
  }
}

gboolean release_now(gpointer data) {
  auto* state = static_cast<LocalPageHold::State*>(data);
  state->release_idle = 0;
  state->release();
  return G_SOURCE_REMOVE;
}

gboolean on_longest_hold(gpointer data) {
  auto* state = static_cast<LocalPageHold::State*>(data);
  state->timer = 0;
  state->release();
  return G_SOURCE_REMOVE;
}

gboolean after_draw(GtkWidget*, cairo_t*, gpointer data) {
  auto* state = static_cast<LocalPageHold::State*>(data);
  if (!state->loaded || state->drawn) return FALSE;
  state->drawn = true;
  // Let this frame reach the screen before the page is left.
  if (state->held && state->release_idle == 0) {
    state->release_idle = g_timeout_add(16, release_now, state);
  }
  return FALSE;
}

// Only a page's own script moving it on (a location change) is held. A link
// or form it activates may be a download, which leaves the page where it is,
// and while one is held back the engine drops it for the next one the page
// starts.
bool moves_by_script(WebKitPolicyDecision* decision) {
  if (!WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) return false;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  return action != nullptr &&
         webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER;
}

}  // namespace

LocalPageHold::LocalPageHold(WebKitWebView* view) : state_(std::make_unique<State>()) {
  state_->view = view;
  state_->load_handler =
      g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state_.get());
  state_->draw_handler = g_signal_connect_after(view, "draw", G_CALLBACK(after_draw), state_.get());
}

LocalPageHold::~LocalPageHold() {
  if (state_->timer != 0) g_source_remove(state_->timer);
  if (state_->release_idle != 0) g_source_remove(state_->release_idle);
  for (gulong handler : {state_->load_handler, state_->draw_handler}) {
    if (g_signal_handler_is_connected(state_->view, handler)) {
      g_signal_handler_disconnect(state_->view, handler);
    }
  }
  // A decision never used is ignored by the engine when it is released.
}

bool LocalPageHold::hold(WebKitPolicyDecision* decision, const char* target_uri) {
  const char* current = webkit_web_view_get_uri(state_->view);
  if (state_->drawn || state_->held || current == nullptr || !is_local_url(current) ||
      target_uri == nullptr || is_local_url(target_uri) || !moves_by_script(decision)) {
    return false;
  }
  state_->held = retain(decision);
  state_->timer = g_timeout_add(kLongestHoldMs, on_longest_hold, state_.get());
  return true;
}

}  // namespace pelora::platform::gtk
