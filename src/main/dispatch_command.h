#pragma once
// The command handler of the shell: picks the native command a page named.

#include "platform/framework/invocation.h"

namespace pelora::shell {

// Runs or starts the command named exactly by the call and returns true; for
// any other name returns false and leaves the call to the bridge untouched.
bool dispatch_command(platform::Invocation& invocation);

}  // namespace pelora::shell
