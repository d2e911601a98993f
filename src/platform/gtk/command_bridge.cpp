#include "platform/gtk/command_bridge.h"

#include <cstring>

#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/invoke_key.h"
#include "platform/gtk/local_scheme.h"
#include "platform/gtk/message_responder.h"

namespace pelora::platform::gtk {
namespace {

struct Call {
  std::string command;
  std::string key;
  const char* frame_uri = nullptr;
  gboolean main_frame = FALSE;
  gboolean is_bytes = FALSE;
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
  GVariant* command = nullptr;
  GVariant* key = nullptr;
  GVariant* data = nullptr;
  g_variant_get(params, "(@ay@ay&sbb@ay)", &command, &key, &call.frame_uri, &call.main_frame,
                &call.is_bytes, &data);
  call.command = bytes_of(command);
  call.key = bytes_of(key);
  call.data = bytes_of(data);
  return true;
}

CallerOrigin origin_of(const char* frame_uri) {
  CallerOrigin origin;
  origin.kind = is_local_url(frame_uri) ? CallerOrigin::Kind::local : CallerOrigin::Kind::remote;
  origin.url = frame_uri;
  return origin;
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
  if (call.main_frame) {
    // The page that made the call is no longer the one shown: whatever it
    // asked for is not the current page's business.
    const char* current = webkit_web_view_get_uri(view);
    if (!current || std::strcmp(current, call.frame_uri) != 0) return false;
  }

  const std::string command = call.command;
  Caller caller{window_label, window_label, origin_of(call.frame_uri), call.main_frame != FALSE};
  Payload payload{call.is_bytes ? Payload::Kind::bytes : Payload::Kind::json, std::move(call.data)};
  auto responder = std::make_unique<MessageResponder>(message, command);

  // Without an access rule nothing is admitted: the bridge fails closed.
  if (!access_check_ || !access_check_(AccessRequest{command, caller})) {
    responder->respond(make_error("Command " + command + " not allowed by ACL"));
    return true;
  }
  for (const auto& [name, builtin] : builtins_) {
    if (name == command) {
      responder->respond(builtin(app_, payload));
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
