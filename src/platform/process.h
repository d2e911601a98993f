#pragma once
// Starting programs that live on their own.

#include <string>
#include <vector>

#include "platform/result.h"

namespace pelora::platform {

// Starts `program` with `args` as a new process that inherits this process's
// environment and working directory, and lets it go at once: it is never
// waited for and leaves nothing behind when it ends. A program named without a
// folder is searched for on the system's search path.
//
// Failure texts: "program not found" when the search finds no such program;
// otherwise the system's message followed by " (os error <code>)".
Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace pelora::platform
