#pragma once
// Ownership of a POSIX file descriptor: closed exactly once, on every path.

#include <unistd.h>

#include "platform/unique_resource.h"

namespace pelora::platform::posix {

struct FileDescriptorTraits {
  static int none() { return -1; }
  static bool valid(int fd) { return fd >= 0; }
  // The descriptor is gone after close() whatever it reports, so EINTR is
  // not retried (that could close a descriptor another thread just opened).
  static void close(int fd) { ::close(fd); }
};
using UniqueFd = UniqueResource<int, FileDescriptorTraits>;

}  // namespace pelora::platform::posix
