#include "platform/gtk/webext/page_text.h"

#include <string_view>

#include "platform/well_formed_text.h"

namespace pelora::platform::gtk {

std::size_t string_length(JSCValue* string) {
  // A string's own length; page script cannot redefine it.
  GObjectPtr<JSCValue> length(jsc_value_object_get_property(string, "length"));
  if (!length || !jsc_value_is_number(length.get())) return 0;
  const double units = jsc_value_to_double(length.get());
  return units > 0 ? static_cast<std::size_t>(units) : 0;
}

GBytesPtr string_bytes(JSCValue* string, std::size_t length) {
  GBytesPtr bytes(jsc_value_to_string_as_bytes(string));
  if (!bytes) bytes.reset(g_bytes_new(nullptr, 0));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // The engine's UTF-8 conversion stops at a lone surrogate; a text that
  // came through whole has every code unit of the string.
  if (utf16_length(std::string_view(data ? data : "", data ? size : 0)) == length) return bytes;
  // The engine's JSON form escapes lone surrogates instead of dropping them.
  GCharPtr json(jsc_value_to_json(string, 0));
  if (!json) return nullptr;
  const std::optional<std::string> text = json_string_text(json.get());
  if (!text) return nullptr;
  return GBytesPtr(g_bytes_new(text->data(), text->size()));
}

std::optional<std::string> string_text(JSCValue* string, std::size_t length) {
  GBytesPtr bytes = string_bytes(string, length);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", data ? size : 0);
}

}  // namespace pelora::platform::gtk
