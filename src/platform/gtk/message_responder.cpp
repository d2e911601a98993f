#include "platform/gtk/message_responder.h"

#include "platform/gtk/main_thread.h"
#include "platform/utf8.h"

namespace pelora::platform::gtk {
namespace {

constexpr char kPageClosedKey[] = "bridge-page-closed";

void send_answer(const WeakRef<WebKitWebView>& view_ref, const bridge::CallId& id,
                 const CallReply& reply, bool ok, const std::string& text) {
  GObjectPtr<WebKitWebView> view = view_ref.get();
  if (!view || g_object_get_data(G_OBJECT(view.get()), kPageClosedKey)) return;
  // The page receives text: system texts inside errors may not be UTF-8.
  const std::string valid = utf8_lossy(text);
  GVariant* params = g_variant_new(
      "((tt)b@ay)", static_cast<guint64>(id.process), static_cast<guint64>(id.serial), ok,
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, valid.data(), valid.size(), sizeof(char)));
  WebKitUserMessage* answer = webkit_user_message_new(bridge::kAnswerMessage, params);
  if (reply && *reply) {
    GObjectPtr<WebKitUserMessage> call = std::move(*reply);
    webkit_user_message_send_reply(call.get(), answer);
    return;
  }
  webkit_web_view_send_message_to_page(view.get(), answer, nullptr, nullptr, nullptr);
}

}  // namespace

void drop_answers_to(WebKitWebView* view) {
  g_object_set_data(G_OBJECT(view), kPageClosedKey, GINT_TO_POINTER(1));
}

MessageResponder::MessageResponder(WebKitWebView* view, bridge::CallId id, std::string command,
                                   CallReply reply)
    : view_(std::make_shared<WeakRef<WebKitWebView>>(view)),
      id_(id),
      command_(std::move(command)),
      reply_(std::move(reply)) {}

MessageResponder::~MessageResponder() {
  if (view_) {
    respond(make_error("command " + command_ + " ended without an answer"));
  }
}

void MessageResponder::respond(CommandResult result) {
  if (!view_) return;
  const bool ok = result.ok();
  std::string text = ok ? result.value().text() : result.error();
  auto view = std::move(view_);
  if (on_main_thread()) {
    send_answer(*view, id_, reply_, ok, text);
    return;
  }
  post_to_main([view = std::move(view), id = id_, reply = reply_, ok, text = std::move(text)] {
    send_answer(*view, id, reply, ok, text);
  });
}

}  // namespace pelora::platform::gtk
