#pragma once
// Hands the start-up context to the framework in the form it builds the
// application from.

#include "config/startup_context.h"
#include "platform/framework/app.h"

namespace pelora::config {

// The access authority moves behind the framework's access check, the
// assets stay shared, and the built-in application module reports this
// program's name, version, identifier and installer kind.
platform::AppContext make_app_context(StartupContext context);

}  // namespace pelora::config
