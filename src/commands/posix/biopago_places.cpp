// The Linux desktop's counterparts of the Windows folders: the user's
// applications menu, the system's, then the user's desktop folders. A Windows
// program installed under Wine leaves its .desktop shortcuts there.

#include "commands/biopago/biopago_places.h"

#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/program_output.h"

namespace pelora::commands {
namespace {

namespace fs = std::filesystem;

// Paths here are bytes: a value is taken as it is, whatever its encoding.
std::optional<std::string> non_empty_variable(std::string_view name) {
  auto value = platform::environment_variable(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// The base-directory rules: an unset or empty variable means the default,
// and a relative path in one is invalid and ignored.
std::optional<fs::path> user_data_folder(const std::optional<fs::path>& home) {
  if (auto setting = non_empty_variable("XDG_DATA_HOME");
      setting && fs::path(*setting).is_absolute()) {
    return fs::path(*setting);
  }
  if (home) return *home / ".local/share";
  return std::nullopt;
}

std::vector<fs::path> system_data_folders() {
  const std::string setting =
      non_empty_variable("XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
  std::vector<fs::path> folders;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = setting.find(':', start);
    const fs::path folder = setting.substr(start, colon - start);
    if (folder.is_absolute()) folders.push_back(folder);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return folders;
}

// The desktop folder as the user's folder settings name it (it may be
// translated, "Escritorio"), when the helper that reads them is installed.
std::optional<fs::path> reported_desktop_folder() {
  auto output = platform::program_output("xdg-user-dir", {"DESKTOP"});
  if (!output) return std::nullopt;
  std::string folder = std::move(*output);
  if (!folder.empty() && folder.back() == '\n') folder.pop_back();
  if (folder.empty()) return std::nullopt;
  return fs::path(folder);
}

bool same_folder(const fs::path& a, const fs::path& b) {
  return (a / "").lexically_normal() == (b / "").lexically_normal();
}

}  // namespace

std::vector<fs::path> biopago_search_roots() {
  const std::optional<fs::path> home = non_empty_variable("HOME");
  std::vector<fs::path> roots;
  if (auto user_data = user_data_folder(home)) roots.push_back(*user_data / "applications");
  for (const fs::path& data : system_data_folders()) roots.push_back(data / "applications");
  if (!home) return roots;
  const fs::path desktop = reported_desktop_folder().value_or(*home / "Desktop");
  roots.push_back(desktop);
  for (const char* name : {"Desktop", "Escritorio"}) {
    if (!same_folder(*home / name, desktop)) roots.push_back(*home / name);
  }
  return roots;
}

std::span<const std::string_view> biopago_program_extensions() {
  static constexpr std::string_view kExtensions[] = {"lnk", "exe", "url", "desktop"};
  return kExtensions;
}

}  // namespace pelora::commands
