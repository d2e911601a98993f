#pragma once
// Opening a file the way the desktop opens it when the user double-clicks it.

#include <filesystem>

#include "platform/framework/result.h"

namespace pelora::platform {

// Hands `file` to the desktop's opener: a shortcut starts its target, a
// program runs, a document opens in its application. The opener inherits this
// process's environment and working directory and is released at once; the
// result says only whether it started (texts as spawn_detached gives them).
Result<void> open_with_desktop(const std::filesystem::path& file);

}  // namespace pelora::platform
