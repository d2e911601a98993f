#pragma once
// Where each system keeps the Biopago program's shortcuts, and which files
// count as one. Each system has its own file; the build picks it.

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace pelora::commands {

struct BiopagoSearchRoot {
  std::filesystem::path folder;
  // Whether the desktop starts a launcher found here as it stands. Its menus
  // are trusted; elsewhere only what biopago_launcher_is_trusted allows.
  bool trusts_launchers = true;
};

// The folders searched, in order: the user's program menu, the system's,
// then the user's desktop folders, a shared desktop last. Built from the
// environment afresh at every call; a folder whose variable is missing is
// left out.
std::vector<BiopagoSearchRoot> biopago_search_roots();

// The folders where pages' downloads land, whatever the desktop's settings
// make of them. Nothing in one is ever started, however a search reaches it:
// what a page downloads is data, never a program. Built afresh at every call.
std::vector<std::filesystem::path> biopago_download_folders();

// Whether the desktop would start `file` where it is not one of its menus'
// entries, as it decides for a launcher that the user clicks.
bool biopago_launcher_is_trusted(const std::filesystem::path& file);

// File-name extensions, lower case and without the dot, of the files a
// program is started from.
std::span<const std::string_view> biopago_program_extensions();

}  // namespace pelora::commands
