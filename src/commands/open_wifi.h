#pragma once
// Shows the system's list of wireless networks.

#include "platform/framework/invocation.h"

namespace pelora::commands {

// Starts the system's network program and answers null as soon as it has
// started, without waiting for it; a failed start is answered with the
// platform's text.
platform::CommandResult open_wifi();

}  // namespace pelora::commands
