#pragma once
// File-system paths as the text a page or a person reads.

#include <filesystem>
#include <string>

namespace pelora::platform {

// The path converted from the system's form to UTF-8; whatever is not valid
// Unicode there (stray bytes here, lone surrogates on Windows) becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace pelora::platform
