/*
 * Sends a bridge call's outcome to the page that made it, as a user message carrying the call id,
 * an ok flag and UTF-8 text. A MessageResponder answers at most once, because respond moves the
 * weak view reference out. A responder destroyed unanswered sends an error instead. Answers go out
 * on the main thread, either directly or through post_to_main, and page_open drops them once
 * drop_answers_to has marked the view.
 */
#include "platform/gtk/message_responder.h"

#include "platform/gtk/main_thread.h"
#include "platform/text/utf8.h"

namespace pelora::platform::gtk {
namespace {

// Only the key's presence matters: any non-null value set under it marks the page closed.
constexpr char kPageClosedKey[] = "bridge-page-closed";

bool page_open(WebKitWebView* view) {
  return view && !g_object_get_data(G_OBJECT(view), kPageClosedKey);
}

void send_answer(const WeakRef<WebKitWebView>& view_ref, const bridge::CallId& id, bool ok,
                 const std::string& text) {
  // Held strongly for the send; empty once the view is gone, which page_open treats as closed.
  GObjectPtr<WebKitWebView> view = view_ref.get();
  if (!page_open(view.get())) return;
  // The page receives text: system texts inside errors may not be UTF-8.
  const std::string valid = utf8_lossy(text);
  GVariant* params = g_variant_new(
      "((tt)b@ay)", static_cast<guint64>(id.process), static_cast<guint64>(id.serial), ok,
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, valid.data(), valid.size(), sizeof(char)));
  webkit_web_view_send_message_to_page(view.get(),
                                       webkit_user_message_new(bridge::kAnswerMessage, params),
                                       nullptr, nullptr, nullptr);
}

}  // namespace

void forget_call(WebKitWebView* view, const bridge::CallId& id) {
  if (!page_open(view)) return;
  GVariant* params =
      g_variant_new("((tt))", static_cast<guint64>(id.process), static_cast<guint64>(id.serial));
  webkit_web_view_send_message_to_page(
      view, webkit_user_message_new(bridge::kForgetMessage, params), nullptr, nullptr, nullptr);
}

void drop_answers_to(WebKitWebView* view) {
  g_object_set_data(G_OBJECT(view), kPageClosedKey, GINT_TO_POINTER(1));
}

MessageResponder::MessageResponder(WebKitWebView* view, bridge::CallId id, std::string command)
    : view_(std::make_shared<WeakRef<WebKitWebView>>(view)),
      id_(id),
      command_(std::move(command)) {}

// view_ is still set only if respond was never called.
MessageResponder::~MessageResponder() {
  if (view_) {
    respond(make_error("command " + command_ + " ended without an answer"));
  }
}

void MessageResponder::respond(CommandResult result) {
  if (!view_) return;
  const bool ok = result.ok();
  std::string text = ok ? result.value().text() : result.error();
  // Emptying view_ before sending marks the call answered, so a second respond returns at once.
  auto view = std::move(view_);
  if (on_main_thread()) {
    send_answer(*view, id_, ok, text);
    return;
  }
  post_to_main([view = std::move(view), id = id_, ok, text = std::move(text)] {
    send_answer(*view, id, ok, text);
  });
}

}  // namespace pelora::platform::gtk
