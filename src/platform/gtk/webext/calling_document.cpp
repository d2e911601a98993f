#include "platform/gtk/webext/calling_document.h"

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/webext/page_text.h"

namespace pelora::platform::gtk {
namespace {

constexpr char kMarkProperty[] = "documentMark";

GObjectPtr<JSCContext> world_context(WebKitFrame* frame, WebKitScriptWorld* world) {
  return GObjectPtr<JSCContext>(webkit_frame_get_js_context_for_script_world(frame, world));
}

std::optional<std::string> evaluate_text(JSCContext* context, const char* expression) {
  GObjectPtr<JSCValue> value(jsc_context_evaluate(context, expression, -1));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  return string_text(value.get(), string_length(value.get()));
}

}  // namespace

std::optional<std::uint64_t> document_mark(WebKitFrame* frame, WebKitScriptWorld* world) {
  GObjectPtr<JSCContext> context = world_context(frame, world);
  if (!context) return std::nullopt;
  GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  GObjectPtr<JSCValue> mark(jsc_value_object_get_property(global.get(), kMarkProperty));
  if (!mark || !jsc_value_is_number(mark.get())) return std::nullopt;
  return static_cast<std::uint64_t>(jsc_value_to_double(mark.get()));
}

bool mark_document(WebKitFrame* frame, WebKitScriptWorld* world, std::uint64_t mark) {
  if (document_mark(frame, world)) return false;
  GObjectPtr<JSCContext> context = world_context(frame, world);
  if (!context) return false;
  GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  GObjectPtr<JSCValue> value(jsc_value_new_number(context.get(), static_cast<double>(mark)));
  jsc_value_object_define_property_data(global.get(), kMarkProperty,
                                        static_cast<JSCValuePropertyFlags>(0), value.get());
  return true;
}

std::optional<CallingDocument> read_document(WebKitFrame* frame, WebKitScriptWorld* world) {
  GObjectPtr<JSCContext> context = world_context(frame, world);
  if (!context) return std::nullopt;
  auto url = evaluate_text(context.get(), "document.URL");
  auto origin = evaluate_text(context.get(), "self.origin");
  if (!url || !origin) return std::nullopt;
  return CallingDocument{std::move(*url), std::move(*origin)};
}

}  // namespace pelora::platform::gtk
