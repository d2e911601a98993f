#include "commands/biopago/biopago_places.h"

#include <string>

#include "commands/biopago/windows_biopago_roots.h"
#include "platform/environment.h"

namespace pelora::commands {

std::vector<std::filesystem::path> biopago_search_roots() {
  std::vector<std::filesystem::path> roots;
  for (const std::string& root : windows_biopago_roots(platform::environment_text("APPDATA"),
                                                       platform::environment_text("USERPROFILE"))) {
    roots.emplace_back(std::u8string(root.begin(), root.end()));
  }
  return roots;
}

std::span<const std::string_view> biopago_program_extensions() {
  static constexpr std::string_view kExtensions[] = {"lnk", "exe", "url"};
  return kExtensions;
}

}  // namespace pelora::commands
