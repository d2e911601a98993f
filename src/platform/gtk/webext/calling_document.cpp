#include "platform/gtk/webext/calling_document.h"

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/webext/page_text.h"

namespace pelora::platform::gtk {
namespace {

constexpr char kMarkProperty[] = "documentMark";
constexpr char kReaderProperty[] = "documentCaller";
// Made once per document, so that a call runs a function instead of
// compiling a script. An origin never holds a space, so the first space
// ends it; the address is read last because it may change while the
// document stays (history changes, fragments).
constexpr char kReaderSource[] = "(function () { return self.origin + ' ' + document.URL; })";

GObjectPtr<JSCContext> world_context(WebKitFrame* frame, WebKitScriptWorld* world) {
  return GObjectPtr<JSCContext>(webkit_frame_get_js_context_for_script_world(frame, world));
}

std::optional<std::uint64_t> mark_of(JSCValue* global) {
  GObjectPtr<JSCValue> mark(jsc_value_object_get_property(global, kMarkProperty));
  if (!mark || !jsc_value_is_number(mark.get())) return std::nullopt;
  return static_cast<std::uint64_t>(jsc_value_to_double(mark.get()));
}

void define(JSCValue* global, const char* name, JSCValue* value) {
  // Neither writable, enumerable nor configurable.
  jsc_value_object_define_property_data(global, name, static_cast<JSCValuePropertyFlags>(0), value);
}

}  // namespace

std::optional<std::uint64_t> document_mark(WebKitFrame* frame, WebKitScriptWorld* world) {
  GObjectPtr<JSCContext> context = world_context(frame, world);
  if (!context) return std::nullopt;
  GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  return mark_of(global.get());
}

bool mark_document(WebKitFrame* frame, WebKitScriptWorld* world, std::uint64_t mark) {
  GObjectPtr<JSCContext> context = world_context(frame, world);
  if (!context) return false;
  GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  if (mark_of(global.get())) return false;
  GObjectPtr<JSCValue> reader(jsc_context_evaluate(context.get(), kReaderSource, -1));
  if (!reader || !jsc_value_is_function(reader.get())) return false;
  GObjectPtr<JSCValue> value(jsc_value_new_number(context.get(), static_cast<double>(mark)));
  define(global.get(), kReaderProperty, reader.get());
  define(global.get(), kMarkProperty, value.get());
  return true;
}

std::optional<CallingDocument> read_document(WebKitFrame* frame, WebKitScriptWorld* world) {
  GObjectPtr<JSCContext> context = world_context(frame, world);
  if (!context) return std::nullopt;
  GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  const auto mark = mark_of(global.get());
  if (!mark) return std::nullopt;
  GObjectPtr<JSCValue> reader(jsc_value_object_get_property(global.get(), kReaderProperty));
  if (!reader || !jsc_value_is_function(reader.get())) return std::nullopt;
  GObjectPtr<JSCValue> read(jsc_value_function_call(reader.get(), G_TYPE_NONE));
  if (!read || !jsc_value_is_string(read.get())) return std::nullopt;
  auto text = string_text(read.get(), string_length(read.get()));
  if (!text) return std::nullopt;
  const std::size_t space = text->find(' ');
  if (space == std::string::npos) return std::nullopt;
  return CallingDocument{*mark, text->substr(space + 1), text->substr(0, space)};
}

}  // namespace pelora::platform::gtk
