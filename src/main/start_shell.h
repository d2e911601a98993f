#pragma once
// The program's entry: builds the application from the compiled-in start-up
// context and runs it until it ends.

#include "config/assets/embedded_asset_table.h"
#include "config/startup_context.h"
#include "platform/framework/result.h"

namespace pelora::shell {

// Ends the process with the event loop's exit code, or with 101 when the
// start-up context or the application cannot be built. The command line is
// not read.
[[noreturn]] void start_shell();

// What builds the start-up context on the configuration thread.
using ContextBuilder = platform::Result<config::StartupContext> (*)(config::EmbeddedAssetTable&&);

// start_shell with another builder of the context, so that its failure paths
// can be exercised.
[[noreturn]] void start_shell_with(ContextBuilder build_context);

}  // namespace pelora::shell
