#pragma once
// A window's web view, set up with its scripts, navigation filter and bridge
// connection.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/framework/app.h"

namespace pelora::platform::gtk {

class CommandBridge;

// What every web view of the application shares.
struct WebViewEnvironment {
  WebKitWebContext* context = nullptr;
  const std::string* invoke_key = nullptr;
  const std::vector<std::string>* page_api_scripts = nullptr;
  CommandBridge* bridge = nullptr;
  PageGone page_gone;  // told whenever a view's page goes away
};

// Creates a floating web view for the window `window_label`. The options live
// as long as the view; when it is destroyed they are released (the navigation
// filter first) and then `on_destroyed` runs.
GtkWidget* create_web_view(const WebViewEnvironment& environment, std::string window_label,
                           WebViewOptions options);

}  // namespace pelora::platform::gtk
