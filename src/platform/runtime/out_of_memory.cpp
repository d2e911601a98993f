#include "platform/runtime/out_of_memory.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>

namespace pelora::platform {
namespace {

void write_all(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void allocation_failed(std::size_t size) noexcept {
  // The heap is exhausted: the number is formatted on the stack and written
  // in one go, so that nothing here needs memory.
  std::array<char, 64> line{};
  constexpr std::string_view head = "memory allocation of ";
  constexpr std::string_view tail = " bytes failed\n";
  std::array<char, 20> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size != 0);
  std::size_t at = 0;
  for (char c : head) line[at++] = c;
  while (count > 0) line[at++] = digits[--count];
  for (char c : tail) line[at++] = c;
  write_all(std::string_view(line.data(), at));
  std::abort();
}

}  // namespace pelora::platform
