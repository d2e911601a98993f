// The page side of the command bridge, loaded by WebKit into every web
// process. It gives each frame a native post function and forwards each call
// to the UI process together with the calling frame's address as the engine
// knows it, so that the UI side never has to trust what a page says about
// itself.

#include <gio/gio.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/glib_ptr.h"

namespace {

using pelora::platform::gtk::GBytesPtr;
using pelora::platform::gtk::GObjectPtr;
using pelora::platform::gtk::GVariantPtr;
using pelora::platform::gtk::retain;
namespace bridge = pelora::platform::gtk::bridge;

// What a frame's post function needs to reach its frame and page later. Weak,
// so that a page script holding on to the function keeps neither alive.
struct FrameLink {
  GWeakRef page;
  GWeakRef frame;

  FrameLink(WebKitWebPage* p, WebKitFrame* f) {
    g_weak_ref_init(&page, p);
    g_weak_ref_init(&frame, f);
  }
  ~FrameLink() {
    g_weak_ref_clear(&page);
    g_weak_ref_clear(&frame);
  }
  FrameLink(const FrameLink&) = delete;
  FrameLink& operator=(const FrameLink&) = delete;
};

void destroy_frame_link(gpointer data) {
  std::unique_ptr<FrameLink>(static_cast<FrameLink*>(data));
}

// A string's UTF-8 text, whole even when it holds NUL characters.
std::string text_of(JSCValue* value) {
  GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", data ? size : 0);
}

GVariant* bytes_variant(const std::string& bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), sizeof(char));
}

// The payload as bytes: a string's UTF-8 text, or a typed array's contents.
bool read_payload(JSCValue* value, std::string& out, bool& is_bytes) {
  if (jsc_value_is_string(value)) {
    out = text_of(value);
    is_bytes = false;
    return true;
  }
  if (jsc_value_is_typed_array(value)) {
    gsize length = 0;
    const auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(value, &length));
    const gsize size = jsc_value_typed_array_get_size(value);
    out.assign(data ? data : "", data ? size : 0);
    is_bytes = true;
    return true;
  }
  return false;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  GObjectPtr<JSCValue> callback(static_cast<JSCValue*>(data));
  GError* error = nullptr;
  GObjectPtr<WebKitUserMessage> reply(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
  if (error) {
    // Refused unheard (wrong key, stale frame) or the view is gone: the
    // page's promise deliberately stays pending.
    g_error_free(error);
    return;
  }
  if (!reply || g_strcmp0(webkit_user_message_get_name(reply.get()), bridge::kReplyMessage) != 0) {
    return;
  }
  GVariant* params = webkit_user_message_get_parameters(reply.get());
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::kReplyFormat))) return;
  gboolean ok = FALSE;
  GVariant* raw_text = nullptr;
  g_variant_get(params, "(b@ay)", &ok, &raw_text);
  GVariantPtr text_variant(raw_text);
  gsize size = 0;
  const void* text = g_variant_get_fixed_array(text_variant.get(), &size, sizeof(guchar));
  GBytesPtr text_bytes(g_bytes_new(text, size));
  GObjectPtr<JSCContext> context = retain(jsc_value_get_context(callback.get()));
  GObjectPtr<JSCValue> answer(jsc_value_new_string_from_bytes(context.get(), text_bytes.get()));
  GObjectPtr<JSCValue> ignored(jsc_value_function_call(callback.get(), G_TYPE_BOOLEAN, ok,
                                                       JSC_TYPE_VALUE, answer.get(), G_TYPE_NONE));
}

void post(GPtrArray* args, gpointer data) {
  auto* link = static_cast<FrameLink*>(data);
  if (args->len != 4) return;
  auto* command = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  auto* key = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
  auto* payload = static_cast<JSCValue*>(g_ptr_array_index(args, 2));
  auto* callback = static_cast<JSCValue*>(g_ptr_array_index(args, 3));
  if (!jsc_value_is_string(command) || !jsc_value_is_string(key) ||
      !jsc_value_is_function(callback)) {
    return;
  }

  std::string payload_data;
  bool is_bytes = false;
  if (!read_payload(payload, payload_data, is_bytes)) return;

  GObjectPtr<WebKitWebPage> page(static_cast<WebKitWebPage*>(g_weak_ref_get(&link->page)));
  GObjectPtr<WebKitFrame> frame(static_cast<WebKitFrame*>(g_weak_ref_get(&link->frame)));
  if (!page || !frame) return;
  const char* frame_uri = webkit_frame_get_uri(frame.get());

  GVariant* children[] = {
      bytes_variant(text_of(command)),
      bytes_variant(text_of(key)),
      g_variant_new_string(frame_uri ? frame_uri : ""),
      g_variant_new_boolean(webkit_frame_is_main_frame(frame.get())),
      g_variant_new_boolean(is_bytes),
      bytes_variant(payload_data),
  };
  WebKitUserMessage* message =
      webkit_user_message_new(bridge::kCallMessage, g_variant_new_tuple(children, 6));
  webkit_web_page_send_message_to_view(page.get(), message, nullptr, on_reply,
                                       retain(callback).release());
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  auto link = std::make_unique<FrameLink>(page, frame);
  GObjectPtr<JSCValue> function(
      jsc_value_new_function_variadic(context.get(), bridge::kNativePostFunction, G_CALLBACK(post),
                                      link.release(), destroy_frame_link, G_TYPE_NONE));
  // Neither writable, enumerable nor configurable: a page cannot swap the
  // function under the page API script's feet.
  jsc_value_object_define_property_data(global.get(), bridge::kNativePostFunction,
                                        static_cast<JSCValuePropertyFlags>(0), function.get());
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
