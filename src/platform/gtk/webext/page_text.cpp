#include "platform/gtk/webext/page_text.h"

#include "platform/well_formed_text.h"

namespace pelora::platform::gtk {

std::size_t string_length(JSCValue* string) {
  // A string's own length; page script cannot redefine it.
  GObjectPtr<JSCValue> length(jsc_value_object_get_property(string, "length"));
  if (!length || !jsc_value_is_number(length.get())) return 0;
  const double units = jsc_value_to_double(length.get());
  return units > 0 ? static_cast<std::size_t>(units) : 0;
}

std::optional<PageText> string_bytes(JSCValue* string, std::size_t length) {
  PageText text;
  text.bytes.reset(jsc_value_to_string_as_bytes(string));
  if (text.bytes) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(text.bytes.get(), &size));
    if (data) text.view = std::string_view(data, size);
  }
  // The engine's UTF-8 conversion stops at a lone surrogate; a text that
  // came through whole has every code unit of the string.
  if (utf16_length(text.view) == length) return text;
  // The engine's JSON form escapes lone surrogates instead of dropping them.
  GCharPtr json(jsc_value_to_json(string, 0));
  if (!json) return std::nullopt;
  auto repaired = json_string_text(json.get());
  if (!repaired) return std::nullopt;
  const gsize size = repaired->size();
  text.bytes.reset(g_bytes_new(repaired->data(), size));
  text.view =
      std::string_view(static_cast<const char*>(g_bytes_get_data(text.bytes.get(), nullptr)), size);
  return text;
}

std::optional<std::string> string_text(JSCValue* string, std::size_t length) {
  auto text = string_bytes(string, length);
  if (!text) return std::nullopt;
  return std::string(text->view);
}

}  // namespace pelora::platform::gtk
