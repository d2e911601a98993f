#include "platform/gtk/command_bridge.h"

#include <string_view>

#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/invoke_key.h"
#include "platform/gtk/local_scheme.h"
#include "platform/gtk/message_responder.h"

namespace pelora::platform::gtk {
namespace {

struct Call {
  bridge::CallId id;
  std::string command;
  std::string key;
  std::string url;
  std::string origin;
  gboolean main_frame = FALSE;
  gboolean is_bytes = FALSE;
  gboolean too_large = FALSE;
  std::string data;
};

std::string bytes_of(GVariant* array) {
  GVariantPtr owned(array);
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(owned.get(), &size, sizeof(guchar));
  return std::string(static_cast<const char*>(data), size);
}

bool read_call(WebKitUserMessage* message, Call& call) {
  if (g_strcmp0(webkit_user_message_get_name(message), bridge::kCallMessage) != 0) return false;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::kCallFormat))) return false;
  guint64 process = 0;
  guint64 serial = 0;
  GVariant* command = nullptr;
  GVariant* key = nullptr;
  GVariant* url = nullptr;
  GVariant* origin = nullptr;
  GVariant* data = nullptr;
  g_variant_get(params, "((tt)@ay@ay@ay@aybbb@ay)", &process, &serial, &command, &key, &url,
                &origin, &call.main_frame, &call.is_bytes, &call.too_large, &data);
  call.id = {process, serial};
  call.command = bytes_of(command);
  call.key = bytes_of(key);
  call.url = bytes_of(url);
  call.origin = bytes_of(origin);
  call.data = bytes_of(data);
  return true;
}

CallerOrigin origin_of(const std::string& url) {
  CallerOrigin origin;
  origin.kind = is_local_url(url) ? CallerOrigin::Kind::local : CallerOrigin::Kind::remote;
  origin.url = url;
  return origin;
}

std::string too_large_text() {
  return "the call is too large: its command and arguments may take at most " +
         std::to_string(bridge::kMaxCallSize) + " bytes";
}

}  // namespace

CommandBridge::CommandBridge(App& app, std::string key, AccessCheck access_check,
                             std::vector<std::pair<std::string, BuiltinCommand>> builtins,
                             CommandHandler handler)
    : app_(app),
      key_(std::move(key)),
      access_check_(std::move(access_check)),
      builtins_(std::move(builtins)),
      handler_(std::move(handler)) {}

bool CommandBridge::receive(WebKitWebView* view, WebKitUserMessage* message,
                            const std::string& window_label) {
  Call call;
  if (!read_call(message, call)) return false;
  if (!keys_equal(key_, call.key)) return false;
  // Taken: the reply frees the message, and with it the page's payload, in
  // both processes; the answer follows as a message of its own.
  webkit_user_message_send_reply(message, webkit_user_message_new(bridge::kTakenMessage, nullptr));

  const std::string command = call.command;
  auto responder = std::make_unique<MessageResponder>(view, call.id, command);
  if (call.too_large) {
    responder->respond(make_error(too_large_text()));
    return true;
  }
  Caller caller{window_label, window_label, origin_of(call.url), call.main_frame != FALSE};
  Payload payload{call.is_bytes ? Payload::Kind::bytes : Payload::Kind::json, std::move(call.data)};

  // An opaque origin is no origin the rules could name: the page asked the
  // engine to isolate that document. Without an access rule nothing is
  // admitted: the bridge fails closed.
  const bool opaque = call.origin == bridge::kOpaqueOrigin;
  if (opaque || !access_check_ || !access_check_(AccessRequest{command, caller})) {
    responder->respond(make_error("Command " + command + " not allowed by ACL"));
    return true;
  }
  for (const auto& [name, builtin] : builtins_) {
    if (name == command) {
      responder->respond(builtin(app_, caller, payload));
      return true;
    }
  }
  Invocation invocation(command, std::move(payload), std::move(caller), &app_,
                        std::move(responder));
  if (!handler_ || !handler_(invocation)) {
    invocation.reject("Command " + command + " not found");
  }
  return true;
}

}  // namespace pelora::platform::gtk
