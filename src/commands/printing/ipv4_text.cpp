/*
 * Trims Unicode white space off both ends of UTF-8 text, decoding one sequence at a time from each
 * end, and separately parses a strict dotted quad, so a caller trims before parsing.
 */
#include "commands/printing/ipv4_text.h"

#include <algorithm>

namespace pelora::commands {
namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point whose encoding is exactly `bytes`, or nullopt when `bytes`
// is not one well-formed UTF-8 sequence.
std::optional<char32_t> decode(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length;
  char32_t c;
  if (lead < 0x80) {
    length = 1;
    c = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (bytes.size() != length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (!is_continuation(byte)) return std::nullopt;
    c = (c << 6) | (byte & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // For example C0 80 decodes to 0, which is below 0x80, so the overlong two-byte form is
  // rejected.
  if (c < kSmallest[length]) return std::nullopt;  // overlong
  return c;
}

// Length of the sequence that `lead` starts (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    // Clamped so that a lead promising more bytes than remain still gets a slice, which decode
    // then rejects, stopping the trim.
    const std::size_t length =
        std::min(sequence_length(static_cast<unsigned char>(text.front())), text.size());
    const auto c = decode(text.substr(0, length));
    if (!c || !is_white_space(*c)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    // Backs up over at most three continuation bytes to where the last sequence starts; if that
    // byte is not a lead byte, decode fails and trimming stops.
    while (start > 0 && text.size() - start < 4 &&
           is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    const auto c = decode(text.substr(start));
    if (!c || !is_white_space(*c)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::optional<Ipv4Address> parse_dotted_quad(std::string_view text) {
  Ipv4Address address{};
  for (std::size_t part = 0; part < address.size(); ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    unsigned value = 0;
    // Reads up to four digits so that a fourth one is seen and refused below, instead of being
    // left for the dot check.
    while (digits < text.size() && digits < 4 && is_digit(text[digits])) {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    // text still starts at this number here, so "01" is refused while a lone "0" passes.
    if (digits > 1 && text.front() == '0') return std::nullopt;
    address[part] = static_cast<std::uint8_t>(value);
    text.remove_prefix(digits);
  }
  // Anything after the fourth number, such as a fifth part or a port, fails the parse.
  if (!text.empty()) return std::nullopt;
  return address;
}

}  // namespace pelora::commands
