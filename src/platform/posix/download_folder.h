#pragma once
// The folder where this program saves what pages download.

#include <string>

namespace pelora::platform {

// The user's download folder: the desktop's configured one unless that is
// the home folder itself, otherwise "Downloads" in the home folder. GLib reads
// the desktop's settings once, so it stays the same for the whole run.
std::string download_folder();

}  // namespace pelora::platform
