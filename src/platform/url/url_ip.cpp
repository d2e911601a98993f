/*
 * Reads and writes the two IP host forms. IPv4 text is split on dots, each part read as decimal,
 * hex or octal, and the parts combined so the last one fills the low bytes the others leave;
 * ends_in_a_number decides whether a domain must take that path at all. IPv6 text is read piece by
 * piece into eight 16-bit values, a single '::' gap is closed by moving the pieces after it to the
 * end, and serialisation writes the shortest form back.
 */
#include "platform/url/url_ip.h"

#include <vector>

namespace pelora::platform::url_detail {
namespace {

// Larger than any valid part; keeps the arithmetic away from overflow.
constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 33;

// Letters give 10 to 15 and then fail the radix test unless it is 16; '8' and '9' fail in octal.
int digit_value(char c, int radix) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < radix ? value : -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One dot-separated part: decimal, 0x-prefixed hex or 0-prefixed octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  // A lone '0' is decimal zero and '0x' with no digits reads as 0 since the loop does not run;
  // '010' is 8 and '0x10' is 16.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = digit_value(c, radix);
    if (digit < 0) return std::nullopt;
    value = value * radix + digit;
    // The capped value of 2^33 is above every limit parse_ipv4 applies, the largest being 2^32, so
    // an oversized part still fails its range check.
    if (value > kTooLarge) value = kTooLarge;
  }
  return value;
}

// Always yields at least one part: '' gives one empty part and 'a.' gives 'a' and an empty part.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace

bool ends_in_a_number(std::string_view ascii_domain) {
  auto parts = split_on_dots(ascii_domain);
  // One trailing dot is ignored, so 'a.1.' still ends in a number; an empty text does not.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (const char c : last) all_digits = all_digits && is_digit(c);
  // Hex and octal forms count too, so 'a.0x1f' ends in a number and must then parse as IPv4.
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  auto parts = split_on_dots(text);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills the bytes that the others left.
  const std::uint64_t last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= last_limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  // Earlier part i lands in byte 3 - i counted from the bottom; the range checks above keep the
  // sum below 2^32.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

// Highest byte first, each in decimal without leading zeros.
std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

std::optional<Ipv6Address> parse_ipv6(std::string_view text) {
  Ipv6Address address{};
  std::size_t piece = 0;
  // compress is the slot where the pieces written after '::' begin; piece is the next slot to
  // fill.
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };

  if (at(i) == ':') {
    // The text may begin with ':' only as '::'.
    if (at(i + 1) != ':') return std::nullopt;
    i += 2;
    compress = ++piece;
  }
  while (i < text.size()) {
    if (piece == 8) return std::nullopt;
    if (text[i] == ':') {
      // A second '::' fails.
      if (compress) return std::nullopt;
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits per piece; a fifth leaves i on a digit, which then fails below as an
    // unexpected byte.
    while (length < 4 && i < text.size() && digit_value(text[i], 16) >= 0) {
      value = value * 16 + digit_value(text[i], 16);
      ++i;
      ++length;
    }
    if (at(i) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::nullopt;
      // Rewinds over the digits just read, since they were the first decimal number; at most six
      // pieces may come before, as the address fills two.
      i -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (i < text.size()) {
        if (numbers_seen > 0) {
          if (text[i] != '.' || numbers_seen >= 4) return std::nullopt;
          ++i;
        }
        if (!is_digit(at(i))) return std::nullopt;
        std::optional<unsigned> part;
        while (is_digit(at(i))) {
          const unsigned number = at(i) - '0';
          if (!part) {
            part = number;
          } else if (*part == 0) {
            // A number with a leading zero, such as '01', fails.
            return std::nullopt;
          } else {
            part = *part * 10 + number;
          }
          if (*part > 255) return std::nullopt;
          ++i;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(i) == ':') {
      ++i;
      // A ':' at the very end, as in '1:', fails.
      if (i >= text.size()) return std::nullopt;
    } else if (i < text.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces after the gap to the end, last first; for '::1', compress is 1 and piece 2,
    // so one swap puts the 1 from address[1] into address[7].
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without '::' all eight pieces must be present.
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces.
  std::optional<std::size_t> compress;
  // A run must beat best strictly, so a single zero piece is never compressed and the first of two
  // equal runs wins.
  std::size_t best = 1;
  for (std::size_t start = 0; start < 8;) {
    std::size_t end = start;
    while (end < 8 && address[end] == 0) ++end;
    if (end - start > best) {
      best = end - start;
      compress = start;
    }
    // Jumps past a whole zero run, or one piece when none starts here.
    start = end == start ? start + 1 : end;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t piece = 0; piece < 8; ++piece) {
    if (compress && piece >= *compress && piece < *compress + best) {
      // The piece before a gap already wrote its ':', so a gap in the middle adds one and a gap at
      // the start writes both: 1:0:0:0:0:0:0:2 gives '1::2', 0:0:0:0:0:0:0:1 gives '::1'.
      if (piece == *compress) out += piece == 0 ? "::" : ":";
      continue;
    }
    const unsigned value = address[piece];
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (value >> shift) & 0xF;
      // Leading zero nibbles are skipped but the last nibble is always written, so a zero piece
      // prints '0'.
      if (leading && nibble == 0 && shift != 0) continue;
      leading = false;
      out += hex[nibble];
    }
    if (piece != 7) out += ':';
  }
  return out;
}

}  // namespace pelora::platform::url_detail
