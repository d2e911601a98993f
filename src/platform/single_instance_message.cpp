// The hand-over message is the same on every operating system; only its
// transport differs.

#include <cstddef>

#include "platform/single_instance.h"

namespace pelora::platform {
namespace {

// Appended once for each rejected sequence or stray byte.
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The lead byte's sequence length and the range its second byte must lie in
// (which excludes overlong forms, surrogates and values above U+10FFFF); 0
// for a byte that cannot start a sequence.
struct Lead {
  std::size_t length = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
};

// Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF can only start overlong or out-of-range forms, so they
// fall through to length 0; for 0xE0 a second byte below 0xA0 would be an overlong three-byte
// form.
Lead lead_of(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {};
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      fields.emplace_back(text.substr(start));
      return fields;
    }
    fields.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

HandOver from_fields(std::vector<std::string> fields) {
  HandOver hand_over;
  hand_over.working_directory = std::move(fields.front());
  hand_over.args.assign(std::make_move_iterator(fields.begin() + 1),
                        std::make_move_iterator(fields.end()));
  return hand_over;
}

}  // namespace

// ASCII is copied as it is; a multi-byte sequence is copied only when its lead, its second-byte
// range and every continuation byte check out, otherwise one replacement stands for the bytes
// accepted so far.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const Lead lead = lead_of(c);
    // Counts the bytes of the current sequence accepted so far; a byte that cannot lead a sequence
    // accepts none.
    std::size_t valid = lead.length == 0 ? 0 : 1;
    if (valid == 1 && i + 1 < bytes.size()) {
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      if (second >= lead.second_min && second <= lead.second_max) {
        valid = 2;
        while (valid < lead.length && i + valid < bytes.size() &&
               is_continuation(static_cast<unsigned char>(bytes[i + valid]))) {
          ++valid;
        }
      }
    }
    if (lead.length != 0 && valid == lead.length) {
      out.append(bytes.substr(i, valid));
      i += valid;
    } else {
      out.append(replacement_character);
      // Skipping only the accepted prefix lets the byte that broke the sequence be read again as a
      // new start: "\xE2\x82A" gives one replacement and then "A", while a lone 0xFF advances by
      // one.
      i += valid == 0 ? 1 : valid;
    }
  }
  return out;
}

std::string encode_hand_over(std::string_view working_directory,
                             const std::vector<std::string>& args) {
  std::string data = utf8_lossy(working_directory);
  for (const std::string& arg : args) {
    data.push_back('\0');
    data += utf8_lossy(arg);
  }
  return data;
}

std::optional<HandOver> decode_hand_over(std::uint64_t kind, std::string_view data) {
  // The whole message is made valid before splitting; NUL bytes are ASCII and pass through
  // unchanged, so the separators stay in place.
  if (kind == hand_over_kind) return from_fields(split(utf8_lossy(data), '\0'));
  if (kind == legacy_hand_over_kind) {
    return from_fields(split(utf8_lossy(data.substr(0, data.find('\0'))), '|'));
  }
  return std::nullopt;
}

}  // namespace pelora::platform
