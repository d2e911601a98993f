#include "platform/gtk/webext/page_text.h"

#include "platform/gtk/glib_ptr.h"
#include "platform/text/well_formed_text.h"

namespace pelora::platform::gtk {

std::size_t string_length(JSCValue* string) {
  // A string's own length; page script cannot redefine it.
  GObjectPtr<JSCValue> length(jsc_value_object_get_property(string, "length"));
  if (!length || !jsc_value_is_number(length.get())) return 0;
  const double units = jsc_value_to_double(length.get());
  return units > 0 ? static_cast<std::size_t>(units) : 0;
}

std::optional<std::string> string_text(JSCValue* string, std::size_t length) {
  GBytesPtr bytes(jsc_value_to_string_as_bytes(string));
  std::string text;
  if (bytes) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    if (data) text.assign(data, size);
  }
  // The engine's UTF-8 conversion stops at a lone surrogate; a text that
  // came through whole has every code unit of the string.
  if (utf16_length(text) == length) return text;
  // The engine's JSON form escapes lone surrogates instead of dropping them.
  GCharPtr json(jsc_value_to_json(string, 0));
  if (!json) return std::nullopt;
  return json_string_text(json.get());
}

}  // namespace pelora::platform::gtk
