#pragma once
// Where the single-instance lock and hand-over endpoint of a user live: a
// real folder of that user's that no one else may enter, so that another user
// can neither take the lock nor reach the endpoint.

#include <string>

#include "platform/framework/result.h"

namespace pelora::platform::posix {

// The session's runtime folder (XDG_RUNTIME_DIR) when it is private; else a
// folder under the user's home, which only the user can create; else, for a
// user without a usable home, a folder of the user's under /tmp.
Result<std::string> single_instance_folder();

}  // namespace pelora::platform::posix
