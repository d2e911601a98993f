#pragma once
// Answers one bridge call with a message to the page that made it, keyed by
// the call's id. Safe to use from any thread: the answer itself is always
// sent on the main thread, and goes nowhere once the web view is gone.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/weak_ref.h"
#include "platform/framework/invocation.h"

namespace pelora::platform::gtk {

class MessageResponder final : public Responder {
 public:
  MessageResponder(WebKitWebView* view, bridge::CallId id, std::string command);
  ~MessageResponder() override;
  MessageResponder(const MessageResponder&) = delete;
  MessageResponder& operator=(const MessageResponder&) = delete;

  void respond(CommandResult result) override;

 private:
  // Shared only to travel inside a copyable task to the main thread.
  std::shared_ptr<WeakRef<WebKitWebView>> view_;
  bridge::CallId id_;
  std::string command_;
};

// Main thread. Tells the page's process that a call will never be answered.
void forget_call(WebKitWebView* view, const bridge::CallId& id);

// Called as the view goes: the engine has closed its page by then and
// refuses any message to it, so answers still owed go nowhere.
void drop_answers_to(WebKitWebView* view);

}  // namespace pelora::platform::gtk
