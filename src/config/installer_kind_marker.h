#pragma once
// The record of the installer kind that packaged the program. It lives in
// writable static data, apart from the start-up context, so that a packaging
// step can rewrite it in the finished executable.

#include <string>

namespace pelora::config {

// The marker's current text, read from memory at each call so that a value
// patched into the executable is seen, never a copy folded in at build time.
std::string installer_kind_marker();

}  // namespace pelora::config
