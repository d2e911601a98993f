#include "commands/update/installer_folder.h"

#include "config/endpoints.h"
#include "platform/environment.h"

namespace pelora::commands {

// The shared temporary folder of a Linux system would let another user plant
// or swap the file, so it goes to a folder of the user's own.
std::optional<std::filesystem::path> installer_folder() {
  return platform::user_private_folder(config::application_identifier);
}

}  // namespace pelora::commands
