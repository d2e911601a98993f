#pragma once
// Winsock is started once per process, on first use, and stays up until the
// process ends.

#include "platform/framework/result.h"

namespace pelora::platform::win32 {

Result<void> ensure_winsock();

}  // namespace pelora::platform::win32
