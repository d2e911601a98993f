/*
 * Returns the build's constant app_version_text as a JSON string.
 */
#include "commands/app_version.h"

namespace pelora::commands {

platform::CommandResult app_version() { return platform::Json::string(app_version_text); }

}  // namespace pelora::commands
