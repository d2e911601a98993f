#pragma once
// Starting programs that live on their own.

#include <string>
#include <vector>

#include "platform/program_file.h"
#include "platform/framework/result.h"

namespace pelora::platform {

// Starts `program` with `args` as a new process that inherits this process's
// environment and working directory, and lets it go at once: it is never
// waited for and leaves nothing behind when it ends. A program named without a
// folder is searched for on the system's search path.
//
// Failure texts: "program not found" when the search finds no such program;
// otherwise the system's message followed by " (os error <code>)".
Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args);

// The same for a program this process wrote: the very file behind `program`
// is started, not whatever its path names by then. A file that is no program
// fails with the system's text.
Result<void> spawn_detached(const ProgramFile& program, const std::vector<std::string>& args);

}  // namespace pelora::platform
