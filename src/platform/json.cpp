/*
 * Serialises text as a JSON string literal, passing valid UTF-8 through and replacing each byte
 * that does not begin a valid sequence with U+FFFD. Quotes, backslashes and control characters are
 * escaped, and U+2028 and U+2029 become escapes too.
 */
#include "platform/json.h"

#include <cstdint>

namespace pelora::platform {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
size_t utf8_sequence_length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  const auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 could only begin overlong two-byte forms, so two-byte lead bytes start at 0xC2.
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(i + 1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    // An F0 lead with a second byte below 0x90 is an overlong form, and an F4 lead above 0x8F
    // would pass U+10FFFF.
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    if (c == 0xF4 && b(i + 1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t n = utf8_sequence_length(text, i);
      if (n == 0) {
        // Only the bad byte is skipped, so the next byte is tried as a fresh start; "\xC3A" gives
        // U+FFFD followed by A.
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        // U+2028 and U+2029 are valid JSON but end a line in older script
        // parsers; escape them so the text can also be embedded in script.
        if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
          // E2 80 A8 is U+2028 and E2 80 A9 is U+2029; masking the last byte with 0xFE matches
          // both.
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
  // Reserves room for plain text plus its two quotes; escapes and replacements grow the string
  // beyond this.
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return Json(std::move(out));
}

}  // namespace pelora::platform
