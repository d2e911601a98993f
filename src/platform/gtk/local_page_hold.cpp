#include "platform/gtk/local_page_hold.h"

#include <utility>

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/local_scheme.h"

namespace pelora::platform::gtk {

// Only for a view that never shows the page (its web process stopped, or it
// is never drawn): a shown page is left as soon as it is on screen, however
// long that takes. With eight shells starting at once on a busy machine, a
// view went more than 1.5 s without drawing after its page had loaded.
constexpr guint kLongestHoldMs = 10000;

// Resolves once every image of the page is decoded and four rendering
// updates of the page have begun since. The first paints the decoded
// images; the compositor may still be busy with the frame before, and the
// next update begins only when the view has taken that one, so by the third
// the frame with the images has reached the view. The fourth is a margin:
// with three, the view had not drawn the images once in about 150 busy runs.
constexpr const char kRenderedScript[] =
    "await Promise.all(Array.from(document.images, (image) => image.decode().catch(() => {})));\n"
    "for (let frame = 0; frame < 4; frame++) {\n"
    "  await new Promise((next) => requestAnimationFrame(next));\n"
    "}\n"
    "return true;";

// A script world of its own, so that nothing the page defines is in the way.
constexpr const char kScriptWorld[] = "pelora-local-page-hold";

struct LocalPageHold::State {
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitPolicyDecision> held;
  bool loaded = false;
  bool rendered = false;            // rendered with its images since it finished loading
  bool shown = false;               // and drawn by the view since
  GObjectPtr<GCancellable> asking;  // while the page is asked whether it has rendered
  gulong load_handler = 0;
  gulong draw_handler = 0;
  guint timer = 0;
  guint release_timer = 0;

  void release() {
    if (timer != 0) g_source_remove(std::exchange(timer, 0));
    if (release_timer != 0) g_source_remove(std::exchange(release_timer, 0));
    if (auto decision = std::move(held)) webkit_policy_decision_use(decision.get());
  }

  void stop_asking() {
    if (auto cancellable = std::move(asking)) g_cancellable_cancel(cancellable.get());
  }

  void ask_whether_rendered();
};

namespace {

// What a pending question needs when its answer comes: the state may be gone
// by then, and its cancellable says so.
struct Question {
  LocalPageHold::State* state;
  GObjectPtr<GCancellable> cancellable;
};

void on_rendered_answer(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Question> question(static_cast<Question*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  if (g_cancellable_is_cancelled(question->cancellable.get())) return;
  auto* state = question->state;
  state->asking.reset();
  // A page that cannot answer has nothing more to wait for.
  state->rendered = true;
  gtk_widget_queue_draw(GTK_WIDGET(state->view));
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<LocalPageHold::State*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    state->stop_asking();
    state->loaded = false;
    state->rendered = false;
    state->shown = false;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    state->loaded = true;
    if (state->held) state->ask_whether_rendered();
  }
}

gboolean release_now(gpointer data) {
  auto* state = static_cast<LocalPageHold::State*>(data);
  state->release_timer = 0;
  state->release();
  return G_SOURCE_REMOVE;
}

gboolean on_longest_hold(gpointer data) {
  auto* state = static_cast<LocalPageHold::State*>(data);
  state->timer = 0;
  state->stop_asking();
  state->release();
  return G_SOURCE_REMOVE;
}

gboolean after_draw(GtkWidget*, cairo_t*, gpointer data) {
  auto* state = static_cast<LocalPageHold::State*>(data);
  if (!state->rendered || state->shown) return FALSE;
  state->shown = true;
  // Let this frame reach the screen before the page is left.
  if (state->held && state->release_timer == 0) {
    state->release_timer = g_timeout_add(16, release_now, state);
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

void LocalPageHold::State::ask_whether_rendered() {
  if (asking || rendered) return;
  asking.reset(g_cancellable_new());
  auto question = std::make_unique<Question>(Question{this, retain(asking.get())});
  webkit_web_view_call_async_javascript_function(view, kRenderedScript, -1, nullptr, kScriptWorld,
                                                 nullptr, asking.get(), on_rendered_answer,
                                                 question.release());
}

LocalPageHold::LocalPageHold(WebKitWebView* view) : state_(std::make_unique<State>()) {
  state_->view = view;
  state_->load_handler =
      g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state_.get());
  state_->draw_handler = g_signal_connect_after(view, "draw", G_CALLBACK(after_draw), state_.get());
}

LocalPageHold::~LocalPageHold() {
  state_->stop_asking();
  if (state_->timer != 0) g_source_remove(state_->timer);
  if (state_->release_timer != 0) g_source_remove(state_->release_timer);
  for (gulong handler : {state_->load_handler, state_->draw_handler}) {
    if (g_signal_handler_is_connected(state_->view, handler)) {
      g_signal_handler_disconnect(state_->view, handler);
    }
  }
  // A decision never used is ignored by the engine when it is released.
}

bool LocalPageHold::hold(WebKitPolicyDecision* decision, const char* target_uri) {
  const char* current = webkit_web_view_get_uri(state_->view);
  // A page in a window nobody sees has nothing to show first.
  if (state_->shown || state_->held || !gtk_widget_is_visible(GTK_WIDGET(state_->view)) ||
      current == nullptr || !is_local_url(current) || target_uri == nullptr ||
      is_local_url(target_uri) || !moves_by_script(decision)) {
    return false;
  }
  state_->held = retain(decision);
  state_->timer = g_timeout_add(kLongestHoldMs, on_longest_hold, state_.get());
  if (state_->loaded) state_->ask_whether_rendered();
  return true;
}

}  // namespace pelora::platform::gtk
