/*
 * Turns each bridge.call message from a web view into one answered or forgotten call. receive
 * reads the message into a Call, then checks, in order, the key, the too-large mark, the origin
 * and access rule, the payload, and a built-in name, before the application's handler. Only a
 * wrong key gets a forget instead of an answer. Every later refusal is sent through the same
 * MessageResponder, which also goes inside the Invocation given to the handler.
 */
#include "platform/gtk/command_bridge.h"

#include <gio/gunixfdlist.h>

#include <string_view>

#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/invoke_key.h"
#include "platform/gtk/local_scheme.h"
#include "platform/gtk/message_responder.h"
#include "platform/gtk/shared_payload.h"

namespace pelora::platform::gtk {
namespace {

// Fields follow kCallFormat in its order.
struct Call {
  bridge::CallId id;
  std::string command;
  std::string key;
  std::string url;
  std::string origin;
  gboolean main_frame = FALSE;
  gboolean is_bytes = FALSE;
  bridge::CallFault fault = bridge::CallFault::none;
  std::string data;
  // Set when the payload came in a memory file instead of `data`.
  guint64 shared_size = 0;
  posix::UniqueFd shared_file;
};

// Takes over the reference g_variant_get gave for an @ay value and copies every byte, NULs
// included; an empty array gives an empty string.
std::string bytes_of(GVariant* array) {
  GVariantPtr owned(array);
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(owned.get(), &size, sizeof(guchar));
  return std::string(static_cast<const char*>(data), size);
}

bool read_call(WebKitUserMessage* message, Call& call) {
  if (g_strcmp0(webkit_user_message_get_name(message), bridge::kCallMessage) != 0) return false;
  GVariant* params = webkit_user_message_get_parameters(message);
  // The type is checked first because g_variant_get needs params to match the format exactly.
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::kCallFormat))) return false;
  guint64 process = 0;
  guint64 serial = 0;
  GVariant* command = nullptr;
  GVariant* key = nullptr;
  GVariant* url = nullptr;
  GVariant* origin = nullptr;
  GVariant* data = nullptr;
  guchar fault = 0;
  g_variant_get(params, "((tt)@ay@ay@ay@aybby@ayt)", &process, &serial, &command, &key, &url,
                &origin, &call.main_frame, &call.is_bytes, &fault, &data, &call.shared_size);
  // A byte outside the named faults is still not none, so payload_of refuses it with the generic
  // text.
  call.fault = static_cast<bridge::CallFault>(fault);
  call.id = {process, serial};
  call.command = bytes_of(command);
  call.key = bytes_of(key);
  call.url = bytes_of(url);
  call.origin = bytes_of(origin);
  call.data = bytes_of(data);
  if (call.shared_size > 0) {
    // The message's only descriptor; a call announcing one without it is
    // answered with the error of an unreadable payload.
    GUnixFDList* files = webkit_user_message_get_fd_list(message);
    if (files && g_unix_fd_list_get_length(files) == 1) {
      // The list hands out a duplicate descriptor, which shared_file then owns and closes.
      call.shared_file.reset(g_unix_fd_list_get(files, 0, nullptr));
    }
  }
  return true;
}

std::string unfit_payload_text(const Call& call) {
  std::string text = "invalid args for command `" + call.command + "`: ";
  switch (call.fault) {
    case bridge::CallFault::function_payload:
      return text + "a function is not a JSON value";
    case bridge::CallFault::object_payload:
      return text + "the object cannot be written as JSON";
    default:
      return text + "the value cannot be written as JSON";
  }
}

// A fault always wins over the data. A shared_size of zero means the payload travelled in the
// message itself and is moved out of call.data, so it can be taken only once.
Result<Payload> payload_of(Call& call) {
  if (call.fault != bridge::CallFault::none) return make_error(unfit_payload_text(call));
  const auto kind = call.is_bytes ? Payload::Kind::bytes : Payload::Kind::json;
  if (call.shared_size == 0) return Payload(kind, std::move(call.data));
  auto memory = map_shared_payload(std::move(call.shared_file), call.shared_size);
  if (!memory) return std::move(memory).take_error();
  return Payload(kind, std::move(*memory));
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
  // A caller without the key learns nothing: no error text, only its process is told to drop the
  // callback.
  if (!keys_equal(key_, call.key)) {
    forget_call(view, call.id);
    return true;
  }
  const std::string command = call.command;
  auto responder = std::make_unique<MessageResponder>(view, call.id, command);
  // Checked only after the key, so only callers holding it hear that a call was too large.
  if (call.fault == bridge::CallFault::too_large) {
    responder->respond(make_error(too_large_text()));
    return true;
  }
  Caller caller{window_label, window_label, origin_of(call.url), call.main_frame != FALSE};

  // An opaque origin is no origin the rules could name: the page asked the
  // engine to isolate that document. Without an access rule nothing is
  // admitted: the bridge fails closed.
  const bool opaque = call.origin == bridge::kOpaqueOrigin;
  // An empty access_check admits nothing, and neither does an opaque origin, whatever the rule
  // would say.
  if (opaque || !access_check_ || !access_check_(AccessRequest{command, caller})) {
    responder->respond(make_error("Command " + command + " not allowed by ACL"));
    return true;
  }
  // Payload faults and unreadable shared memory are answered only after the access check, so a
  // refused command never gets its arguments examined.
  auto payload = payload_of(call);
  if (!payload) {
    responder->respond(std::move(payload).take_error());
    return true;
  }
  // Built-ins are tried in their given order, and the first matching name wins; they come before
  // the handler, so the handler never sees a built-in's name.
  for (const auto& [name, builtin] : builtins_) {
    if (name == command) {
      responder->respond(builtin(app_, caller, *payload));
      return true;
    }
  }
  Invocation invocation(command, std::move(*payload), std::move(caller), app_.handle(),
                        std::move(responder));
  // A handler that returns true owns the answer; if it leaves the invocation unanswered, the
  // invocation's end at this scope still answers with an error.
  if (!handler_ || !handler_(invocation)) {
    invocation.reject("Command " + command + " not found");
  }
  return true;
}

}  // namespace pelora::platform::gtk
