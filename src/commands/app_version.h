#pragma once
// The version the shell reports to its pages.

#include <string_view>

#include "platform/framework/invocation.h"

namespace pelora::commands {

// A constant of this build, never read from the running configuration.
inline constexpr std::string_view app_version_text = "1.6.1";

// Answers the version whatever the call's arguments hold.
platform::CommandResult app_version();

}  // namespace pelora::commands
