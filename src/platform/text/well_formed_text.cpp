#include "platform/text/well_formed_text.h"

#include "platform/text/utf8.h"

namespace pelora::platform {
namespace {

// Values here reach at most 0x10FFFF, from a surrogate pair; lone surrogates are replaced before
// they get here.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Fewer than four characters left, or any non-hex character, gives nothing; both cases are
// accepted: "00e9" gives 0xE9.
std::optional<char32_t> hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<char32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code unit of a "\uXXXX" escape at s[at], if there is one.
std::optional<char32_t> unicode_escape(std::string_view s, std::size_t at) {
  if (at + 1 >= s.size() || s[at] != '\\' || s[at + 1] != 'u') return std::nullopt;
  return hex4(s, at + 2);
}

}  // namespace

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // Relies on valid input: "a€😀" (1+3+4 bytes) counts 1+1+2 = 4 units.
    if ((byte & 0xC0) != 0x80) ++units;  // a lead byte starts a character
    if ((byte & 0xF8) == 0xF0) ++units;  // four bytes take a surrogate pair
  }
  return units;
}

std::optional<std::string> json_string_text(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  const std::string_view body = literal.substr(1, literal.size() - 2);
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i];
    // An unescaped quote or control character inside the body means it is no literal.
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      const Utf8Prefix prefix = utf8_prefix(body, i);
      if (!prefix.valid) return std::nullopt;
      out.append(body.substr(i, prefix.length));
      i += prefix.length;
      continue;
    }
    if (i + 1 >= body.size()) return std::nullopt;
    const char escaped = body[i + 1];
    // The two strings pair by index: 'n' at index 5 maps to '\n' at index 5.
    static constexpr std::string_view kSimple = "\"\\/bfnrt";
    static constexpr std::string_view kMeaning = "\"\\/\b\f\n\r\t";
    if (const auto at = kSimple.find(escaped); at != std::string_view::npos) {
      out += kMeaning[at];
      i += 2;
      continue;
    }
    const auto unit = unicode_escape(body, i);
    if (!unit) return std::nullopt;
    i += 6;
    if (is_high_surrogate(*unit)) {
      const auto low = unicode_escape(body, i);
      if (low && is_low_surrogate(*low)) {
        append_utf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
        i += 6;
        continue;
      }
    }
    const bool lone = is_high_surrogate(*unit) || is_low_surrogate(*unit);
    append_utf8(out, lone ? 0xFFFD : *unit);
  }
  return out;
}

}  // namespace pelora::platform
