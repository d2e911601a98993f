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
// folder is searched for on the system's search path. Of this process's open
// files the program gets the standard input, output and error alone.
//
// Failure texts: "program not found" when the search finds no such program;
// otherwise, a program found that could not start included (a script whose
// interpreter is missing), the system's message followed by
// " (os error <code>)".
Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args);

// The same for a program this process wrote: the very file behind `program`
// is started, not whatever its path names by then; besides the standard
// streams it gets the one descriptor of that file, through which a script's
// interpreter reads it. A file that is no program fails with the system's
// text.
Result<void> spawn_detached(const ProgramFile& program, const std::vector<std::string>& args);

}  // namespace pelora::platform
