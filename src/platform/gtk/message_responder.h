#pragma once
// Answers one bridge call by replying to the page's message. Safe to use
// from any thread: the reply itself is always sent on the main thread.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/gtk/glib_ptr.h"
#include "platform/invocation.h"

namespace pelora::platform::gtk {

class MessageResponder final : public Responder {
 public:
  MessageResponder(WebKitUserMessage* message, std::string command);
  ~MessageResponder() override;
  MessageResponder(const MessageResponder&) = delete;
  MessageResponder& operator=(const MessageResponder&) = delete;

  void respond(CommandResult result) override;

 private:
  // Shared only to travel inside a copyable task; released on the main
  // thread, since dropping the message talks to the web process.
  std::shared_ptr<WebKitUserMessage> message_;
  std::string command_;
};

}  // namespace pelora::platform::gtk
