#include "platform/args/args_byte_array.h"

namespace pelora::platform::args_detail {
namespace {

unsigned digit(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c) - '0'); }

}  // namespace

std::optional<std::size_t> read_plain_byte_array(std::string_view text, std::size_t limit,
                                                 std::vector<std::uint8_t>& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p == end || *p != '[') return std::nullopt;
  ++p;
  if (p < end && *p == ']') return 0;

  // Stored through a plain pointer: the vector's own end would be reloaded
  // from memory after every byte.
  const std::size_t kept_before = out.size();
  out.resize(kept_before + std::min(limit, text.size() / 2));
  std::uint8_t* const first = out.data() + kept_before;
  std::uint8_t* const stop = out.data() + out.size();
  std::uint8_t* next = first;
  std::size_t count = 0;

  while (p < end) {
    unsigned value = digit(*p++);
    if (value > 9) break;
    // A leading 0 stands alone ("01" is no JSON number).
    if (value != 0) {
      for (unsigned d; p < end && (d = digit(*p)) <= 9; ++p) {
        value = value * 10 + d;
        if (value > 0xFF) break;
      }
      if (value > 0xFF) break;
    }
    ++count;
    if (next != stop) *next++ = static_cast<std::uint8_t>(value);
    if (p == end) break;
    const char separator = *p++;
    if (separator == ']') {
      out.resize(kept_before + static_cast<std::size_t>(next - first));
      return count;
    }
    if (separator != ',') break;  // white space, a fraction, anything else
  }
  out.resize(kept_before);
  return std::nullopt;
}

}  // namespace pelora::platform::args_detail
