#include "platform/gtk/preconnect.h"

#include "platform/gtk/glib_ptr.h"

namespace pelora::platform::gtk {
namespace {

bool is_web_address(const std::string& address) {
  return g_str_has_prefix(address.c_str(), "https://") ||
         g_str_has_prefix(address.c_str(), "http://");
}

gboolean refuse_everything(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType,
                           gpointer) {
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

// The engine's public interface has no call that only connects. What it does
// have: asked to load an http(s) address, it tells its network process to
// connect to that server at once, before the page's process has even been
// asked for the navigation, and a main-frame load to the same server and
// user agent waits for that connection and takes it. So a view of our own,
// which shares the page's process and is never shown, is asked to load the
// address and then destroyed before anything can be decided for it; the
// connection stays in the session's pool. Should the engine ever get as far
// as deciding that navigation, it is refused: nothing is ever requested.
void preconnect(WebKitWebView* view, const std::string& address) {
  if (!is_web_address(address)) return;
  // The page's settings, so that the connection is made with the user agent
  // its navigation will send; none of its scripts.
  GObjectPtr<GtkWidget> connector(GTK_WIDGET(
      g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "settings",
                                     webkit_web_view_get_settings(view), nullptr))));
  g_signal_connect(connector.get(), "decide-policy", G_CALLBACK(refuse_everything), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(connector.get()), address.c_str());
  gtk_widget_destroy(connector.get());
}

}  // namespace pelora::platform::gtk
