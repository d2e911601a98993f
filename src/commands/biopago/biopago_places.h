#pragma once
// Where each system keeps the Biopago program's shortcuts, and which files
// count as one. Each system has its own file; the build picks it.

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace pelora::commands {

// The folders searched, in order: the user's program menu, the system's,
// then the user's desktop folders, a shared desktop last. Built from the
// environment afresh at every call; a folder whose variable is missing is
// left out.
std::vector<std::filesystem::path> biopago_search_roots();

// File-name extensions, lower case and without the dot, of the files a
// program is started from.
std::span<const std::string_view> biopago_program_extensions();

}  // namespace pelora::commands
