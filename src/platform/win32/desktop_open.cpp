#include "platform/desktop_open.h"

#include "platform/path_text.h"
#include "platform/process.h"

namespace pelora::platform {

// Explorer opens a file as a double-click in the Windows shell does.
Result<void> open_with_desktop(const std::filesystem::path& file) {
  return spawn_detached("explorer", {path_text(file)});
}

}  // namespace pelora::platform
