#include "platform/text/json.h"

#include "platform/text/utf8.h"

namespace pelora::platform {
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const auto [n, valid] = utf8_prefix(text, i);
      if (!valid) {
        // One replacement per byte: a byte of a broken sequence never
        // swallows the bytes after it.
        out += replacement_character;
        ++i;
      } else {
        // U+2028 and U+2029 are valid JSON but end a line in older script
        // parsers; escape them so the text can also be embedded in script.
        if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
          out += (text[i + 2] == '\xA8') ? "\\u2028" : "\\u2029";
        } else {
          out.append(text.substr(i, n));
        }
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

Json Json::string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return Json(std::move(out));
}

}  // namespace pelora::platform
