#pragma once
// The UI side of a payload that arrived in a sealed memory file: mapped
// read-only and read in place, for as long as its call keeps it.

#include <cstddef>
#include <memory>

#include "platform/framework/payload.h"
#include "platform/posix/unique_fd.h"
#include "platform/framework/result.h"

namespace pelora::platform::gtk {

// Maps a payload of `size` bytes (at most the largest call) from `file`,
// which must be sealed against any change and hold exactly the payload and
// its padding: a file that the sender could still change under the reader is
// never read.
Result<std::shared_ptr<const PayloadMemory>> map_shared_payload(posix::UniqueFd file,
                                                                std::size_t size);

}  // namespace pelora::platform::gtk
