#pragma once
// Asking a small helper program of the system for an answer.

#include <string>
#include <vector>

#include "platform/framework/result.h"

namespace pelora::platform {

// Runs `program` with `args` (searched for on the system's search path when
// named without a folder), with no input and this process's environment, waits
// for it and returns everything it wrote to its standard output. Fails when it
// cannot be started ("program not found" or the system's text, as
// spawn_detached) or does not end with status 0.
Result<std::string> program_output(const std::string& program,
                                   const std::vector<std::string>& args);

}  // namespace pelora::platform
