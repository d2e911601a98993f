#include "platform/runtime/memory_policy.h"

#include <malloc.h>

namespace pelora::platform {
namespace {

constexpr int kLargeBlockBytes = 256 * 1024;

}  // namespace

void return_large_blocks_to_system() {
#if defined(__GLIBC__)
  // A fixed threshold also stops glibc from raising it (up to 32 MiB) after
  // the first large block is freed, which is what lets every arena keep the
  // last large call's buffers, and keeps the trim threshold at its default.
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

}  // namespace pelora::platform
