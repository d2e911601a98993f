// The engine's floor: the least a WebKitGTK program does to show the splash
// from a custom scheme, move on to the vendor's page and answer app_version
// and print_raw through a reply handler. The shell is measured against it.
//
//   engine-floor <splash dir> <vendor origin> [<first page>]
//
// With a first page (the vendor's https address) the floor goes straight
// there, as a plain browser window would, and shows no splash.
//
// The engine paints no frame of a page that moves on while it is still being
// parsed, and renders a page it leaves no more, so, like the shell, the floor
// holds the splash page's script moving it to the vendor until the splash has
// finished loading, its logo is decoded, four rendering updates have begun
// since, and the view has drawn once more.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

#include "floor_print.h"

namespace {

// Deleter for GObject references: an Owned<T> takes over a reference already held and drops it
// when it goes out of scope.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, GObjectUnref>;

// Deleter for strings that GLib or JavaScriptCore hand over to be freed with g_free.
struct GFreeText {
  void operator()(gchar* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, GFreeText>;

// Deleter that drops the reply reference an OwnedReply holds.
struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};
using OwnedReply = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

// Injected at document start into the top frame, so window.pelora exists before page scripts run;
// args are sent as JSON text, undefined becoming "{}", and the command as a string.
constexpr char kPageApi[] = R"JS(
window.pelora = { invoke(command, args) {
  return window.webkit.messageHandlers.pelora.postMessage(
      { command: String(command), args: JSON.stringify(args === undefined ? {} : args) });
} };)JS";

// What the app: scheme serves: the HTML for every path except /logo.png, which gets the logo.
struct Splash {
  std::string html;
  std::string logo;
};

// Any read failure gives empty text, so a missing file is served as an empty body; the length
// comes from the read, so NUL bytes in the PNG are kept.
std::string read_file(const std::string& path) {
  gchar* contents = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &size, nullptr)) return {};
  OwnedText owned(contents);
  return std::string(owned.get(), size);
}

// The stream points into splash's strings without a copy and with no destroy function, so the
// Splash must outlive every request; main keeps it on its stack until gtk_main returns.
void serve_local(WebKitURISchemeRequest* request, gpointer data) {
  const auto* splash = static_cast<const Splash*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const bool logo = path == "/logo.png";
  const std::string& body = logo ? splash->logo : splash->html;
  Owned<GInputStream> stream(
      g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr));
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(body.size()),
                                   logo ? "image/png" : "text/html");
}

// Empty text when the value cannot be converted to a string.
std::string text_property(JSCValue* object, const char* name) {
  Owned<JSCValue> value(jsc_value_object_get_property(object, name));
  OwnedText text(jsc_value_to_string(value.get()));
  return text ? std::string(text.get()) : std::string();
}

// Keeps the reply and its JavaScript context alive from on_call until finish_print answers on the
// main loop; an empty error means success.
struct PendingReply {
  OwnedReply reply;
  Owned<JSCContext> context;
  std::string error;
};

// Runs once from the main loop via g_idle_add, so the page is answered on the main thread rather
// than the sender's; it takes ownership of the heap PendingReply and frees it on return, resolving
// null on success.
gboolean finish_print(gpointer data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  if (pending->error.empty()) {
    Owned<JSCValue> null(jsc_value_new_null(pending->context.get()));
    webkit_script_message_reply_return_value(pending->reply.get(), null.get());
  } else {
    webkit_script_message_reply_return_error_message(pending->reply.get(), pending->error.c_str());
  }
  return G_SOURCE_REMOVE;
}

// Shared state of the splash hold: loaded when the splash finished loading, asked once the render
// check has started, rendered once it returned, drawn after the next draw; held is an owned
// reference to the one deferred navigation.
struct SplashHold {
  WebKitWebView* view = nullptr;
  bool loaded = false;
  bool asked = false;
  bool rendered = false;
  bool drawn = false;
  WebKitPolicyDecision* held = nullptr;
};

// The shell's question, in a script world of its own.
constexpr const char kRenderedScript[] =
    "await Promise.all(Array.from(document.images, (image) => image.decode().catch(() => {})));\n"
    "for (let frame = 0; frame < 4; frame++) {\n"
    "  await new Promise((next) => requestAnimationFrame(next));\n"
    "}\n"
    "return true;";

// The result and any error are dropped: rendered is set whether the script succeeded or threw, so
// a failing check cannot hold navigation forever; the queued draw makes after_draw see it.
void on_rendered(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  Owned<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
  g_clear_error(&error);
  static_cast<SplashHold*>(data)->rendered = true;
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

// Called both when the load finishes and when the navigation is held, since either can come first;
// the script starts only once both have happened, and only once, in its own world so page scripts
// do not share it.
void ask_whether_rendered(SplashHold* hold) {
  if (hold->asked || !hold->loaded || !hold->held) return;
  hold->asked = true;
  webkit_web_view_call_async_javascript_function(hold->view, kRenderedScript, -1, nullptr,
                                                 "floor-splash-hold", nullptr, nullptr, on_rendered,
                                                 hold);
}

// The exchange clears held before use, so a second call does nothing; the unref balances the
// reference taken in on_decide_policy.
gboolean release_held(gpointer data) {
  auto* hold = static_cast<SplashHold*>(data);
  if (WebKitPolicyDecision* decision = std::exchange(hold->held, nullptr)) {
    webkit_policy_decision_use(decision);
    g_object_unref(decision);
  }
  return G_SOURCE_REMOVE;
}

// Fires for every load, the vendor's too; later calls change nothing, since asked is already set
// or nothing is held.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* hold = static_cast<SplashHold*>(data);
  hold->loaded = true;
  ask_whether_rendered(hold);
}

// Connected after the view's own handler; only the first draw after the check returned releases
// the hold, 16 ms later, and returning FALSE lets drawing go on as usual.
gboolean after_draw(GtkWidget*, cairo_t*, gpointer data) {
  auto* hold = static_cast<SplashHold*>(data);
  if (hold->rendered && !hold->drawn) {
    hold->drawn = true;
    if (hold->held) g_timeout_add(16, release_held, hold);
  }
  return FALSE;
}

// Holds only a navigation of type OTHER, such as a script setting location, from an app: page to a
// non-app: target, one at a time and never after the splash has drawn; links, app: targets and
// other decisions go to the default policy.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* hold = static_cast<SplashHold*>(data);
  const char* current = webkit_web_view_get_uri(view);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || hold->drawn || hold->held ||
      current == nullptr || !g_str_has_prefix(current, "app:")) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (target == nullptr || g_str_has_prefix(target, "app:") ||
      webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER) {
    return FALSE;
  }
  // The decision is referenced so it outlives the signal; returning TRUE tells WebKit the decision
  // comes later.
  hold->held = WEBKIT_POLICY_DECISION(g_object_ref(decision));
  ask_whether_rendered(hold);
  return TRUE;
}

// Returning TRUE claims the reply each time: answered here for app_version and errors, or later
// from finish_print for print_raw.
gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                 gpointer) {
  const std::string command = text_property(message, "command");
  if (command == "app_version") {
    Owned<JSCValue> version(jsc_value_new_string(jsc_value_get_context(message), "1.6.1"));
    webkit_script_message_reply_return_value(reply, version.get());
    return TRUE;
  }
  if (command != "print_raw") {
    webkit_script_message_reply_return_error_message(reply, "unknown command");
    return TRUE;
  }
  auto request = floor_bench::read_print_request(text_property(message, "args"));
  if (!request) {
    webkit_script_message_reply_return_error_message(reply, "invalid arguments");
    return TRUE;
  }
  // std::function needs a copyable callable and OwnedReply is move-only, so the callback shares
  // the PendingReply; on the sender thread it moves the contents into a new heap object for
  // finish_print to own.
  auto pending = std::make_shared<PendingReply>(
      PendingReply{OwnedReply(webkit_script_message_reply_ref(reply)),
                   Owned<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))),
                   {}});
  floor_bench::send_ticket(std::move(*request), [pending](std::string error) mutable {
    pending->error = std::move(error);
    g_idle_add(finish_print, new PendingReply(std::move(*pending)));
  });
  return TRUE;
}

}  // namespace

// Exits with 2 unless given two or three arguments.
int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    g_printerr("usage: %s <splash dir> <vendor origin> [<first page>]\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  const std::string directory = argv[1];
  Splash splash{read_file(directory + "/index.html"), read_file(directory + "/logo.png")};
  const std::string shipped_origin = "https://peloracloud.com";
  // Only the first occurrence of the shipped origin in the splash HTML is replaced by the given
  // vendor origin.
  if (auto at = splash.html.find(shipped_origin); at != std::string::npos) {
    splash.html.replace(at, shipped_origin.size(), argv[2]);
  }

  WebKitWebContext* context = webkit_web_context_get_default();
  // Pages run confined in the shell, as the engines it stands in for confine
  // them by default; the floor pays for the same sandbox.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  // Every app: request is served from `splash`, which lives until main returns.
  webkit_web_context_register_uri_scheme(context, "app", serve_local, &splash, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "app");

  Owned<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
  WebKitUserScript* api =
      webkit_user_script_new(kPageApi, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts.get(), api);
  webkit_user_script_unref(api);
  // The signal detail "pelora" matches the handler name registered below and the name kPageApi
  // posts to.
  g_signal_connect(scripts.get(), "script-message-with-reply-received::pelora", G_CALLBACK(on_call),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(scripts.get(), "pelora",
                                                                         nullptr);

  // The window owns the view and the view its content manager.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", scripts.get(), nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Pelora Cloud v1.6.1");
  gtk_window_set_default_size(GTK_WINDOW(window), 1366, 800);
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), view);
  // Lives on main's stack for the whole of gtk_main, so the signal handlers' pointer stays valid.
  SplashHold hold;
  hold.view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &hold);
  g_signal_connect_after(view, "draw", G_CALLBACK(after_draw), &hold);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &hold);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  // Without a first page, the floor starts at the local splash.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                           argc == 4 ? argv[3] : "app://localhost/index.html");
  gtk_main();
  return 0;
}
