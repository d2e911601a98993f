#pragma once
// open_biopago: finds the Biopago program installed on this computer and
// starts it.

#include "platform/framework/invocation.h"
#include "platform/runtime/runtime.h"

namespace pelora::commands {

// Searches and starts from the blocking pool, so that the windows keep
// responding while a slow folder is listed, and answers with launch_biopago's
// result.
platform::Task open_biopago(platform::Invocation invocation);

// The blocking part: searches the roots in order, opens the first match that
// may be started (never a download, see BiopagoCandidates) the way the desktop
// opens it, released at once, and answers with the file's path as found; the
// Spanish sentence when nothing matches; the platform's text when the start
// fails.
platform::CommandResult launch_biopago();

}  // namespace pelora::commands
