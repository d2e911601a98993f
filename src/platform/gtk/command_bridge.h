#pragma once
// The UI-process side of the command bridge: authenticates each page call by
// the per-run key, names its caller by the calling document as the engine
// reported it, applies the access check and routes the call to a built-in
// command or the application's handler. Every call it takes on is answered
// exactly once, whatever the page has navigated to meanwhile.

#include <webkit2/webkit2.h>

#include <string>

#include "platform/framework/app.h"
#include "platform/gtk/message_responder.h"

namespace pelora::platform::gtk {

class CommandBridge {
 public:
  CommandBridge(App& app, std::string key, AccessCheck access_check,
                std::vector<std::pair<std::string, BuiltinCommand>> builtins,
                CommandHandler handler);

  // Main thread. Returns false for a message that is not a bridge call. A
  // call with a wrong key is refused unheard: never answered, only forgotten.
  bool receive(WebKitWebView* view, WebKitUserMessage* message, const std::string& window_label);

 private:
  App& app_;
  std::string key_;
  AccessCheck access_check_;
  std::vector<std::pair<std::string, BuiltinCommand>> builtins_;
  CommandHandler handler_;
};

}  // namespace pelora::platform::gtk
