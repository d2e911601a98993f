/*
 * Builds a window's web view with its user scripts, page cache setting and a ViewState that all of
 * its signal handlers share. decide-policy runs the navigation filter and then the local page
 * hold. User messages go to the command bridge, and each main-frame commit reports the old page
 * gone. destroy releases the filter and hold, then tells page_gone and on_destroyed, before the
 * view's object data finally frees the state. ViewTopDocument lets the filter read the top
 * document through scripts run in a separate script world.
 */
#include "platform/gtk/web_view.h"

#include <memory>

#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/command_bridge.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/local_page_hold.h"
#include "platform/gtk/message_responder.h"
#include "platform/url/url.h"

namespace pelora::platform::gtk {
namespace {

// The script world in which the shell reads a view's top document.
constexpr char kReaderWorld[] = "pelora-reader";

using ReadDone = std::function<void(std::optional<std::string>)>;

// Takes back the callback allocated in read, so it is freed on every path; a failed script or a
// non-string result gives an empty optional.
void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ReadDone> done(static_cast<ReadDone*>(data));
  GError* error = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
  GErrorPtr failure(error);
  std::optional<std::string> text;
  if (value && jsc_value_is_string(value.get())) {
    GBytesPtr bytes(jsc_value_to_string_as_bytes(value.get()));
    gsize size = 0;
    const auto* data_of = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    // Copies size bytes, so embedded NULs survive; null data gives an empty string.
    text.emplace(data_of ? data_of : "", size);
  }
  (*done)(std::move(text));
}

class ViewTopDocument final : public TopDocument {
 public:
  explicit ViewTopDocument(WebKitWebView* view) : view_(view) {}

  void read(std::string script, ReadDone done) override {
    // Heap-owned until on_read reclaims it; the raw pointer crosses the C callback as user data.
    auto owned = std::make_unique<ReadDone>(std::move(done));
    // The engine keeps the view, and calls back, until the script has run or
    // the view's page is gone.
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        kReaderWorld, nullptr, nullptr, &on_read, owned.release());
  }

 private:
  // Unowned: the view's object data owns the ViewState holding this, so the view outlives it.
  WebKitWebView* view_;
};

// Owned by the view's object data and handed raw to every signal handler connected in
// create_web_view.
struct ViewState {
  explicit ViewState(WebKitWebView* view) : top_document(view) {}

  std::string window_label;
  CommandBridge* bridge = nullptr;
  ViewTopDocument top_document;
  NavigationFilter navigation_filter;
  PageGone page_gone;
  std::function<void()> on_destroyed;
  std::unique_ptr<LocalPageHold> local_page_hold;
  // Keeps the destroy teardown from running twice should destroy be emitted again.
  bool destroyed = false;
};

void delete_view_state(gpointer data) { std::unique_ptr<ViewState>(static_cast<ViewState*>(data)); }

void add_script(WebKitUserContentManager* manager, const std::string& source, bool all_frames) {
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(),
      all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The manager keeps its own reference, so the local one is dropped.
  webkit_user_script_unref(script);
}

gboolean hold_for_local_page(ViewState* state, WebKitPolicyDecisionType type,
                             WebKitPolicyDecision* decision, const char* uri) {
  // TRUE means the hold has taken over the decision; FALSE leaves it to the engine's default
  // handling.
  return type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && state->local_page_hold &&
         state->local_page_hold->hold(decision, uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* state = static_cast<ViewState*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Response and other decision types keep the engine's default handling.
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Without a filter every navigation goes on, subject only to the local page hold.
  if (!state->navigation_filter) return hold_for_local_page(state, type, decision, uri);
  // An address the parser cannot read is not one the filter could allow.
  const auto url = parse_url(uri ? uri : "");
  // An unparsable uri or any answer but allow ignores the navigation and returns TRUE so no
  // default applies; an allowed new-window action gets FALSE from hold_for_local_page.
  if (url && state->navigation_filter(Navigation{*url, state->top_document}) ==
                 NavigationDecision::allow) {
    return hold_for_local_page(state, type, decision, uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  auto* state = static_cast<ViewState*>(data);
  // FALSE when the view has no bridge, leaving the message to other handlers.
  return state->bridge && state->bridge->receive(view, message, state->window_label);
}

// A document committed in the main frame has replaced the page that was
// shown; navigations that never commit (a download, a 204) leave it in place.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<ViewState*>(data);
  // Only a commit replaces the page; started, redirected and finished events are ignored.
  if (event == WEBKIT_LOAD_COMMITTED && state->page_gone) state->page_gone(state->window_label);
}

void on_destroy(GtkWidget* view, gpointer data) {
  auto* state = static_cast<ViewState*>(data);
  if (state->destroyed) return;
  state->destroyed = true;
  // Done first, so answers still owed are dropped before any callback runs.
  drop_answers_to(WEBKIT_WEB_VIEW(view));
  // Whatever the filter holds goes with the view, before anyone is told.
  state->navigation_filter = nullptr;
  state->local_page_hold.reset();
  // Moved out so each runs at most once, even if the state outlives this handler.
  if (auto page_gone = std::move(state->page_gone)) page_gone(state->window_label);
  if (auto callback = std::move(state->on_destroyed)) callback();
}

}  // namespace

GtkWidget* create_web_view(const WebViewEnvironment& environment, std::string window_label,
                           WebViewOptions options) {
  GObjectPtr<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
  // Needs page_api, the key and the scripts; the key is defined in every frame before the API
  // scripts are added, so they can read it at document start.
  if (options.page_api && environment.page_api_scripts && environment.invoke_key) {
    add_script(scripts.get(),
               std::string("Object.defineProperty(window, '") + bridge::kInvokeKeyGlobal +
                   "', {value: '" + *environment.invoke_key + "'});",
               true);
    for (const std::string& source : *environment.page_api_scripts) {
      add_script(scripts.get(), source, true);
    }
  }
  for (const InitScript& script : options.init_scripts) {
    // main_frame_only scripts go to the top frame alone.
    add_script(scripts.get(), script.source, !script.main_frame_only);
  }

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", environment.context,
                              "user-content-manager", scripts.get(), nullptr));

  if (options.page_api) {
    // A page that is left is never shown again, so no document can come
    // back to wait for an answer that reached it while it was away: the
    // bridge answers the window that called or nobody.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                          FALSE);
  }

  // Built before the handlers connect, since each is given its raw pointer.
  auto state = std::make_unique<ViewState>(WEBKIT_WEB_VIEW(view));
  state->window_label = std::move(window_label);
  state->bridge = environment.bridge;
  state->navigation_filter = std::move(options.navigation_filter);
  state->page_gone = environment.page_gone;
  state->on_destroyed = std::move(options.on_destroyed);
  state->local_page_hold = std::make_unique<LocalPageHold>(WEBKIT_WEB_VIEW(view));
  ViewState* raw = state.get();
  // The view now owns the state; raw stays valid until the view is finalised.
  g_object_set_data_full(G_OBJECT(view), "platform-view-state", state.release(), delete_view_state);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), raw);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), raw);
  // Handlers are never disconnected; their state lives until finalisation, after destroy.
  g_signal_connect(view, "destroy", G_CALLBACK(on_destroy), raw);
  return view;
}

}  // namespace pelora::platform::gtk
