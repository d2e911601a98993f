#include "commands/biopago/biopago_places.h"

#include <string>

#include "commands/biopago/windows_biopago_roots.h"
#include "platform/environment.h"

namespace pelora::commands {

// The Windows shell starts a shortcut wherever it lies.
std::vector<BiopagoSearchRoot> biopago_search_roots() {
  std::vector<BiopagoSearchRoot> roots;
  for (const std::string& root : windows_biopago_roots(platform::environment_text("APPDATA"),
                                                       platform::environment_text("USERPROFILE"))) {
    roots.push_back({std::filesystem::path(std::u8string(root.begin(), root.end()))});
  }
  return roots;
}

// The Windows build shows no web pages, so nothing here saves downloads.
std::vector<std::filesystem::path> biopago_download_folders() { return {}; }

bool biopago_launcher_is_trusted(const std::filesystem::path&) { return true; }

std::span<const std::string_view> biopago_program_extensions() {
  static constexpr std::string_view kExtensions[] = {"lnk", "exe", "url"};
  return kExtensions;
}

}  // namespace pelora::commands
