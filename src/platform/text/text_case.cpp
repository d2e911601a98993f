/*
 * Lower-cases UTF-8 text by a compiled table of runs. lower_case_text walks the bytes with
 * utf8_prefix, decodes each valid character, maps it through simple_lower_case and encodes it
 * again; each invalid prefix becomes one U+FFFD.
 */
#include "platform/text/text_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/text/utf8.h"

namespace pelora::platform {
namespace {

// Every stride-th character from first up to last maps by adding offset: with first 0x41, last
// 0x5A, offset 32, stride 1, 'C' (0x43) maps to 0x63 'c'.
struct LowerCaseRun {
  char32_t first;
  char32_t last;
  std::int32_t offset;
  std::uint8_t stride;
};

// The upper_bound search below needs these runs sorted by first and not overlapping.
constexpr LowerCaseRun kLowerCaseRuns[] = {
#include "platform/text/lower_case_table.inc"
};

// Called only on prefixes that utf8_prefix found valid, so length is 1 to 4; the masks drop the
// marker bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
char32_t decode(std::string_view s, std::size_t i, std::size_t length) {
  const auto byte = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
  };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
             (byte(3) & 0x3F);
  }
}

void append_utf8(std::string& out, char32_t c) {
  const auto put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | c >> 6);
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | c >> 12);
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | c >> 18);
    put(0x80 | (c >> 12 & 0x3F));
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

}  // namespace

char32_t simple_lower_case(char32_t c) {
  // The last run that starts at or before c is the only one that can hold it.
  const auto after =
      std::upper_bound(std::begin(kLowerCaseRuns), std::end(kLowerCaseRuns), c,
                       [](char32_t value, const LowerCaseRun& run) { return value < run.first; });
  if (after == std::begin(kLowerCaseRuns)) return c;
  const LowerCaseRun& run = *std::prev(after);
  // A character past run.last or off the run's stride keeps its own value.
  if (c > run.last || (c - run.first) % run.stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.offset);
}

std::string lower_case_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Prefix prefix = utf8_prefix(bytes, i);
    if (prefix.valid) {
      append_utf8(out, simple_lower_case(decode(bytes, i, prefix.length)));
    } else {
      out.append(replacement_character);
    }
    // Advancing by prefix.length, at least 1, gives one U+FFFD per maximal invalid prefix.
    i += prefix.length;
  }
  return out;
}

}  // namespace pelora::platform
