#include "platform/path_text.h"

#include "platform/text/utf8.h"

namespace pelora::platform {

// Paths here are bytes, by convention UTF-8.
std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace pelora::platform
