/*
 * Draws the per-run key from the kernel's random source and compares keys by accumulating every
 * byte difference.
 */
#include "platform/gtk/invoke_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace pelora::platform::gtk {

std::optional<std::string> draw_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may fill fewer bytes than asked, so the loop resumes at filled; EINTR retries, any
    // other error gives nothing.
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  key.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High nibble first, so byte 0x3a becomes "3a".
    key.push_back(hex[b >> 4]);
    key.push_back(hex[b & 0xF]);
  }
  return key;
}

bool keys_equal(std::string_view expected, std::string_view given) {
  // Only the length check returns early.
  if (expected.size() != given.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
  }
  return difference == 0;
}

}  // namespace pelora::platform::gtk
