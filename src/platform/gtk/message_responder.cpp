#include "platform/gtk/message_responder.h"

#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/main_thread.h"
#include "platform/utf8.h"

namespace pelora::platform::gtk {
namespace {

void send_reply(WebKitUserMessage* message, bool ok, const std::string& text) {
  // The page receives text: system texts inside errors may not be UTF-8.
  const std::string valid = utf8_lossy(text);
  GVariant* params = g_variant_new(
      "(b@ay)", ok,
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, valid.data(), valid.size(), sizeof(char)));
  webkit_user_message_send_reply(message, webkit_user_message_new(bridge::kReplyMessage, params));
}

}  // namespace

MessageResponder::MessageResponder(WebKitUserMessage* message, std::string command)
    : message_(static_cast<WebKitUserMessage*>(g_object_ref(message)), g_object_unref),
      command_(std::move(command)) {}

MessageResponder::~MessageResponder() {
  if (message_) {
    respond(make_error("command " + command_ + " ended without an answer"));
  }
}

void MessageResponder::respond(CommandResult result) {
  if (!message_) return;
  const bool ok = result.ok();
  std::string text = ok ? result.value().text() : result.error();
  auto message = std::move(message_);
  if (on_main_thread()) {
    send_reply(message.get(), ok, text);
    return;
  }
  post_to_main([message = std::move(message), ok, text = std::move(text)] {
    send_reply(message.get(), ok, text);
  });
}

}  // namespace pelora::platform::gtk
