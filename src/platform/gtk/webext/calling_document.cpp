#include "platform/gtk/webext/calling_document.h"

#include <algorithm>
#include <string_view>

#include "platform/gtk/glib_ptr.h"

namespace pelora::platform::gtk {
namespace {

constexpr char kReaderProperty[] = "documentCaller";
// An element with a name becomes a property of its document in every script
// world, over the built-in of that name (`<img name=URL>`), and a window of
// another origin named so throws when made text. So the reader calls the
// getters themselves, found when its window is made and no element exists
// yet. An origin never holds a space, so the first space ends it; the
// address is read at each call because it may change while the document
// stays (history changes, fragments).
constexpr char kReaderSource[] = R"JS((function () {
  'use strict';
  var win = globalThis;
  var apply = Reflect.apply;
  var none = [];
  function getter(object, name) {
    for (; object !== null; object = Object.getPrototypeOf(object)) {
      var found = Object.getOwnPropertyDescriptor(object, name);
      if (found) return found.get;
    }
  }
  var documentOf = getter(win, 'document');
  var originOf = getter(win, 'origin');
  var urlOf = getter(Document.prototype, 'URL');
  if (typeof documentOf !== 'function' || typeof originOf !== 'function' ||
      typeof urlOf !== 'function') {
    return null;
  }
  return function () {
    return apply(originOf, win, none) + ' ' + apply(urlOf, apply(documentOf, win, none), none);
  };
})())JS";

GObjectPtr<JSCContext> world_context(WebKitFrame* frame, WebKitScriptWorld* world) {
  return GObjectPtr<JSCContext>(webkit_frame_get_js_context_for_script_world(frame, world));
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool add_reader_to_new_window(WebKitFrame* frame, WebKitScriptWorld* world) {
  GObjectPtr<JSCContext> context = world_context(frame, world);
  if (!context) return false;
  GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  if (jsc_value_object_has_property(global.get(), kReaderProperty)) return false;
  GObjectPtr<JSCValue> reader(jsc_context_evaluate(context.get(), kReaderSource, -1));
  if (!reader || !jsc_value_is_function(reader.get())) return false;
  // Neither writable, enumerable nor configurable.
  jsc_value_object_define_property_data(global.get(), kReaderProperty,
                                        static_cast<JSCValuePropertyFlags>(0), reader.get());
  return true;
}

std::optional<CallingDocument> read_calling_document(WebKitFrame* frame, WebKitScriptWorld* world) {
  GObjectPtr<JSCContext> context = world_context(frame, world);
  if (!context) return std::nullopt;
  GObjectPtr<JSCValue> reader(jsc_context_get_value(context.get(), kReaderProperty));
  if (!reader || !jsc_value_is_function(reader.get())) return std::nullopt;
  GObjectPtr<JSCValue> read(jsc_value_function_call(reader.get(), G_TYPE_NONE));
  // A reader that threw names nobody; its exception is not left for the
  // next call to find.
  if (jsc_context_get_exception(context.get())) {
    jsc_context_clear_exception(context.get());
    return std::nullopt;
  }
  if (!read || !jsc_value_is_string(read.get())) return std::nullopt;
  GBytesPtr bytes(jsc_value_to_string_as_bytes(read.get()));
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  const std::string_view text(data ? data : "", data ? size : 0);
  // Serialised origins and addresses are ASCII, escapes included; anything
  // else is not what the reader made, and a text cut short by a conversion
  // must never pass for a shorter address.
  if (!is_ascii(text)) return std::nullopt;
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return CallingDocument{std::string(text.substr(space + 1)), std::string(text.substr(0, space))};
}

bool frame_shows(WebKitFrame* frame, JSCContext* realm) {
  GObjectPtr<JSCContext> shown(webkit_frame_get_js_context(frame));
  return shown && shown.get() == realm;
}

}  // namespace pelora::platform::gtk
