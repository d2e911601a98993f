// The page side of the command bridge, loaded by WebKit into every web
// process. It gives each document a native post function and forwards each
// call to the UI process together with the address and origin of the
// document that made it, read where page script cannot change them, so that
// the UI side never has to trust what a page says about itself.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/weak_ref.h"
#include "platform/gtk/webext/calling_document.h"
#include "platform/gtk/webext/page_text.h"
#include "platform/gtk/webext/pending_calls.h"
#include "platform/gtk/webext/sealed_payload.h"
#include "platform/gtk/webext/window_contexts.h"

namespace {

using pelora::platform::gtk::CallingDocument;
using pelora::platform::gtk::GBytesPtr;
using pelora::platform::gtk::GObjectPtr;
using pelora::platform::gtk::GVariantPtr;
using pelora::platform::gtk::PendingCall;
using pelora::platform::gtk::PendingCalls;
using pelora::platform::gtk::retain;
using pelora::platform::gtk::WeakRef;
namespace gtk = pelora::platform::gtk;
namespace bridge = pelora::platform::gtk::bridge;

constexpr char kPageCallsKey[] = "bridge-pending-calls";

// Lives as long as the web process.
struct ExtensionState {
  GObjectPtr<WebKitScriptWorld> world;
};

// What a window's post function needs to reach its page and frame later.
// Weak, so that a page script holding on to the function keeps neither
// alive.
struct DocumentLink {
  ExtensionState* state;
  WeakRef<WebKitWebPage> page;
  WeakRef<WebKitFrame> frame;

  DocumentLink(ExtensionState* s, WebKitWebPage* p, WebKitFrame* f) : state(s), page(p), frame(f) {}
};

void destroy_document_link(gpointer data) {
  std::unique_ptr<DocumentLink>(static_cast<DocumentLink*>(data));
}

void destroy_page_calls(gpointer data) {
  std::unique_ptr<PendingCalls>(static_cast<PendingCalls*>(data));
}

GVariant* bytes_variant(std::string_view bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), sizeof(char));
}

void deliver(PendingCall call, bool ok, GBytes* text) {
  GObjectPtr<WebKitFrame> frame = call.frame->get();
  JSCContext* context = jsc_value_get_context(call.callback.get());
  // A window that has been replaced since it called is answered to nobody.
  if (!frame || !gtk::frame_shows(frame.get(), context)) return;
  GObjectPtr<JSCValue> answer(jsc_value_new_string_from_bytes(context, text));
  GObjectPtr<JSCValue> ignored(jsc_value_function_call(call.callback.get(), G_TYPE_BOOLEAN, ok,
                                                       JSC_TYPE_VALUE, answer.get(), G_TYPE_NONE));
}

PendingCalls* calls_of(WebKitWebPage* page) {
  return static_cast<PendingCalls*>(g_object_get_data(G_OBJECT(page), kPageCallsKey));
}

// Hands an answer, (call id, ok, UTF-8 text as bytes), to the call it names,
// if that call is still waiting.
void take_answer(WebKitWebPage* page, GVariant* params) {
  PendingCalls* calls = calls_of(page);
  if (!calls || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::kAnswerFormat))) {
    return;
  }
  bridge::CallId id;
  gboolean ok = FALSE;
  GVariant* raw_text = nullptr;
  g_variant_get(params, "((tt)b@ay)", &id.process, &id.serial, &ok, &raw_text);
  GVariantPtr text_variant(raw_text);
  auto call = calls->take(id);
  if (!call) return;
  GBytesPtr text(g_variant_get_data_as_bytes(text_variant.get()));
  deliver(std::move(*call), ok != FALSE, text.get());
}

// A call refused unheard (wrong key) is let go of, its promise left pending.
void forget(WebKitWebPage* page, GVariant* params) {
  PendingCalls* calls = calls_of(page);
  if (!calls || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::kForgetFormat))) {
    return;
  }
  bridge::CallId id;
  g_variant_get(params, "((tt))", &id.process, &id.serial);
  (void)calls->take(id);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (g_strcmp0(name, bridge::kAnswerMessage) == 0) {
    take_answer(page, params);
    return TRUE;
  }
  if (g_strcmp0(name, bridge::kForgetMessage) == 0) {
    forget(page, params);
    return TRUE;
  }
  return FALSE;
}

PendingCalls& page_calls(WebKitWebPage* page) {
  if (PendingCalls* calls = calls_of(page)) return *calls;
  auto calls = std::make_unique<PendingCalls>();
  PendingCalls& result = *calls;
  g_object_set_data_full(G_OBJECT(page), kPageCallsKey, calls.release(), destroy_page_calls);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
  return result;
}

// The payload's size without copying it: UTF-16 code units of a string, or
// bytes of a typed array; nothing for any other value.
std::optional<std::size_t> payload_size(JSCValue* payload) {
  if (jsc_value_is_string(payload)) return gtk::string_length(payload);
  if (jsc_value_is_typed_array(payload)) return jsc_value_typed_array_get_size(payload);
  return std::nullopt;
}

// What a payload that is neither text nor bytes is, for the answer to name.
bridge::CallFault unfit_payload(JSCValue* payload) {
  if (jsc_value_is_function(payload)) return bridge::CallFault::function_payload;
  if (jsc_value_is_object(payload)) return bridge::CallFault::object_payload;
  return bridge::CallFault::other_payload;
}

struct CallTexts {
  std::string command;
  std::string key;
  // A string payload's text; a typed array's bytes are read where they are.
  std::string payload_text;
  std::optional<std::string_view> typed_array;
  bridge::CallFault fault = bridge::CallFault::none;

  std::string_view payload() const { return typed_array ? *typed_array : payload_text; }
};

// Reads the call's texts, unless the call is far beyond any valid one: then
// neither command nor payload is copied out of the page. A payload that is
// neither text nor bytes is not read at all.
std::optional<CallTexts> read_texts(JSCValue* command, JSCValue* key, JSCValue* payload) {
  const auto size = payload_size(payload);
  CallTexts texts;
  const std::size_t key_length = gtk::string_length(key);
  // A key this long cannot be the right one; leaving it out has the call
  // refused unheard, as any wrong key is.
  if (key_length <= bridge::kMaxCallSize) {
    auto text = gtk::string_text(key, key_length);
    if (!text) return std::nullopt;
    texts.key = std::move(*text);
  }
  const std::size_t command_length = gtk::string_length(command);
  if (command_length + size.value_or(0) > bridge::kMaxCallSize) {
    texts.fault = bridge::CallFault::too_large;
    return texts;
  }
  auto command_text = gtk::string_text(command, command_length);
  if (!command_text) return std::nullopt;
  texts.command = std::move(*command_text);
  if (!size) {
    texts.fault = unfit_payload(payload);
  } else if (jsc_value_is_string(payload)) {
    auto payload_text = gtk::string_text(payload, *size);
    if (!payload_text) return std::nullopt;
    texts.payload_text = std::move(*payload_text);
  } else {
    gsize length = 0;
    const auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(payload, &length));
    texts.typed_array = data ? std::string_view(data, *size) : std::string_view();
  }
  return texts;
}

// A large payload goes in a sealed memory file beside the message; should
// the system refuse one, it goes inside the message as a small one does.
struct PayloadParts {
  GVariant* inline_bytes;
  guint64 shared_size = 0;
  GObjectPtr<GUnixFDList> files;
};

PayloadParts payload_parts(std::string_view payload) {
  if (payload.size() >= bridge::kSharedPayloadFrom) {
    if (auto file = gtk::seal_payload(payload)) {
      int descriptor = file.release();
      return {bytes_variant({}), payload.size(),
              GObjectPtr<GUnixFDList>(g_unix_fd_list_new_from_array(&descriptor, 1))};
    }
  }
  return {bytes_variant(payload), 0, {}};
}

void post(GPtrArray* args, gpointer data) {
  auto* link = static_cast<DocumentLink*>(data);
  if (args->len != 4 && args->len != 5) return;
  auto* command = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  auto* key = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
  auto* payload = static_cast<JSCValue*>(g_ptr_array_index(args, 2));
  auto* callback = static_cast<JSCValue*>(g_ptr_array_index(args, 3));
  const bool bytes_are_text =
      args->len == 5 && jsc_value_to_boolean(static_cast<JSCValue*>(g_ptr_array_index(args, 4)));
  if (!jsc_value_is_string(command) || !jsc_value_is_string(key) ||
      !jsc_value_is_function(callback)) {
    return;
  }

  GObjectPtr<WebKitWebPage> page = link->page.get();
  GObjectPtr<WebKitFrame> frame = link->frame.get();
  if (!page || !frame) return;
  // A window that has been replaced (its function kept by another
  // document) is credited to nobody.
  if (!gtk::frame_shows(frame.get(), jsc_value_get_context(command))) return;
  // A document whose address cannot be read is no origin the rules could
  // name: its call crosses as an opaque one's, to be refused, not dropped.
  const CallingDocument document =
      gtk::read_calling_document(frame.get(), link->state->world.get())
          .value_or(CallingDocument{std::string(), bridge::kOpaqueOrigin});

  std::optional<CallTexts> texts = read_texts(command, key, payload);
  if (!texts) return;

  PendingCall pending{retain(callback), std::make_unique<WeakRef<WebKitFrame>>(frame.get())};
  const bridge::CallId id = page_calls(page.get()).add(std::move(pending));
  PayloadParts parts = payload_parts(texts->payload());
  GVariant* children[] = {
      g_variant_new("(tt)", id.process, id.serial),
      bytes_variant(texts->command),
      bytes_variant(texts->key),
      bytes_variant(document.url),
      bytes_variant(document.origin),
      g_variant_new_boolean(webkit_frame_is_main_frame(frame.get())),
      g_variant_new_boolean(jsc_value_is_typed_array(payload) && !bytes_are_text),
      g_variant_new_byte(static_cast<guchar>(texts->fault)),
      parts.inline_bytes,
      g_variant_new_uint64(parts.shared_size),
  };
  // The message holds its own copies: the texts go as soon as it is built.
  texts.reset();
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      bridge::kCallMessage, g_variant_new_tuple(children, 10), parts.files.get());
  webkit_web_page_send_message_to_view(page.get(), message, nullptr, nullptr, nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* default_world, WebKitWebPage* page,
                              WebKitFrame* frame, gpointer data) {
  auto* state = static_cast<ExtensionState*>(data);
  // A window object kept across a load keeps its function and its reader.
  if (!gtk::add_reader_to_new_window(frame, state->world.get())) return;
  gtk::keep_window_contexts(frame, state->world.get());
  GObjectPtr<JSCContext> context(
      webkit_frame_get_js_context_for_script_world(frame, default_world));
  GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  auto link = std::make_unique<DocumentLink>(state, page, frame);
  GObjectPtr<JSCValue> function(
      jsc_value_new_function_variadic(context.get(), bridge::kNativePostFunction, G_CALLBACK(post),
                                      link.release(), destroy_document_link, G_TYPE_NONE));
  // Neither writable, enumerable nor configurable: a page cannot swap the
  // function under the page API script's feet.
  jsc_value_object_define_property_data(global.get(), bridge::kNativePostFunction,
                                        static_cast<JSCValuePropertyFlags>(0), function.get());
}

void destroy_extension_state(gpointer data) {
  std::unique_ptr<ExtensionState>(static_cast<ExtensionState*>(data));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  auto state = std::make_unique<ExtensionState>();
  state->world.reset(webkit_script_world_new());
  ExtensionState* raw = state.get();
  g_object_set_data_full(G_OBJECT(extension), "bridge-state", state.release(),
                         destroy_extension_state);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), raw);
}
