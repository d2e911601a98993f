#pragma once
// A large payload written once into a memory file that neither process can
// change afterwards, so that the UI process can read it where it lies.

#include <string_view>

#include "platform/posix/unique_fd.h"

namespace pelora::platform::gtk {

// The memory file holding `bytes` and the padding the bridge promises, sealed;
// an empty descriptor when the system would not make one.
posix::UniqueFd seal_payload(std::string_view bytes);

}  // namespace pelora::platform::gtk
