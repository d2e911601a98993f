#pragma once
// Running out of memory ends the process at once, wherever it happens: the
// size that could not be had goes to standard error and the process ends
// abnormally, without clean-up. The program's global allocation functions
// route every failed allocation here, so no std::bad_alloc ever reaches a
// caller that could swallow it.

#include <cstddef>

namespace pelora::platform {

// Writes "memory allocation of <size> bytes failed" and a line break to
// standard error, then aborts. Allocates nothing itself.
[[noreturn]] void allocation_failed(std::size_t size) noexcept;

}  // namespace pelora::platform
