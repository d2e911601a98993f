/*
 * Measures the UTF-8 sequence starting at a position; utf8_lossy uses that to copy valid
 * characters unchanged and replace each invalid prefix with U+FFFD.
 */
#include "platform/text/utf8.h"

namespace pelora::platform {

Utf8Prefix utf8_prefix(std::string_view s, std::size_t i) {
  // Reads are unchecked, so callers must pass i < s.size().
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  // The range of the second byte excludes overlong forms, surrogates and
  // values above U+10FFFF; later bytes are plain continuations.
  unsigned char low = 0x80, high = 0xBF;
  // Leads 0xC0 and 0xC1 could only begin overlong forms, and 0x80-0xBF and 0xF5-0xFF begin
  // nothing; all fall to the one-byte invalid case.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    // "ED A0 80" (a surrogate) stops at the A0 with length 1.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t taken = 1; taken < length; ++taken) {
    // Returns the bytes accepted so far: "E2 82" at the end of the text gives length 2, invalid.
    if (i + taken >= s.size()) return {taken, false};
    const unsigned char c = byte(i + taken);
    const unsigned char lo = taken == 1 ? low : 0x80;
    const unsigned char hi = taken == 1 ? high : 0xBF;
    if (c < lo || c > hi) return {taken, false};
  }
  return {length, true};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Prefix prefix = utf8_prefix(bytes, i);
    if (prefix.valid) {
      out.append(bytes.substr(i, prefix.length));
    } else {
      out.append(replacement_character);
    }
    i += prefix.length;
  }
  return out;
}

}  // namespace pelora::platform
