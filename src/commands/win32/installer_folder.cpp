#include "commands/update/installer_folder.h"

#include "platform/environment.h"

namespace pelora::commands {

// The user's temporary folder as Windows reports it, which belongs to the
// user alone.
std::optional<std::filesystem::path> installer_folder() { return platform::temporary_folder(); }

}  // namespace pelora::commands
