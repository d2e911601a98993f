// The Linux desktop's counterparts of the Windows folders: the user's
// applications menu, the system's, then the user's desktop folders. A Windows
// program installed under Wine leaves its .desktop shortcuts there.

#include "commands/biopago/biopago_places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <system_error>

#include "platform/environment.h"
#include "platform/path_text.h"
#include "platform/posix/download_folder.h"
#include "platform/program_output.h"
#include "platform/text/text_case.h"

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

// A folder as the user's folder settings name it (the desktop may be
// translated, "Escritorio"), when the helper that reads them is installed.
// The helper reports the home folder for a setting that is missing.
std::optional<fs::path> reported_user_folder(const std::string& kind) {
  auto output = platform::program_output("xdg-user-dir", {kind});
  if (!output) return std::nullopt;
  std::string folder = std::move(*output);
  if (!folder.empty() && folder.back() == '\n') folder.pop_back();
  if (folder.empty()) return std::nullopt;
  return fs::path(folder);
}

bool same_folder(const fs::path& a, const fs::path& b) {
  return (a / "").lexically_normal() == (b / "").lexically_normal();
}

// The home folder itself, however written or linked to. It holds everything
// of the user's, downloads included, so it is never searched as a desktop
// (xdg-user-dirs-update sets the desktop to it when ~/Desktop is missing).
bool is_home_folder(const fs::path& folder, const fs::path& home) {
  std::error_code error;
  return same_folder(folder, home) || fs::equivalent(folder, home, error);
}

// A desktop entry starts the command its Exec line names, whatever the file
// is called otherwise.
bool is_desktop_entry(const fs::path& file) {
  const std::string name = platform::lower_case_text(platform::path_text(file.filename()));
  constexpr std::string_view kExtension = ".desktop";
  return name.size() > kExtension.size() && name.ends_with(kExtension);
}

}  // namespace

std::vector<BiopagoSearchRoot> biopago_search_roots() {
  const std::optional<fs::path> home = non_empty_variable("HOME");
  std::vector<BiopagoSearchRoot> roots;
  if (auto user_data = user_data_folder(home)) roots.push_back({*user_data / "applications"});
  for (const fs::path& data : system_data_folders()) roots.push_back({data / "applications"});
  if (!home) return roots;
  const fs::path desktop = reported_user_folder("DESKTOP").value_or(*home / "Desktop");
  std::vector<fs::path> desktops = {desktop};
  for (const char* name : {"Desktop", "Escritorio"}) {
    if (!same_folder(*home / name, desktop)) desktops.push_back(*home / name);
  }
  for (const fs::path& folder : desktops) {
    if (!is_home_folder(folder, *home)) roots.push_back({folder, false});
  }
  return roots;
}

std::vector<fs::path> biopago_download_folders() {
  // Where this run saves (the settings as this process first read them),
  // where the settings say now, and where they would say without one.
  std::vector<fs::path> folders;
  const auto add = [&folders](const fs::path& folder) {
    for (const fs::path& known : folders) {
      if (same_folder(known, folder)) return;
    }
    folders.push_back(folder);
  };
  add(platform::download_folder());
  if (const std::optional<fs::path> home = non_empty_variable("HOME")) {
    if (auto reported = reported_user_folder("DOWNLOAD");
        reported && !is_home_folder(*reported, *home)) {
      add(*reported);
    }
    add(*home / "Downloads");
  }
  return folders;
}

// The desktops' rule for a launcher outside their menus: it starts only when
// it belongs to the user and the user has made it executable, the way the
// user's own launchers on the desktop are. A download is never executable.
bool biopago_launcher_is_trusted(const fs::path& file) {
  if (!is_desktop_entry(file)) return true;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  return info.st_uid == ::geteuid() && (info.st_mode & S_IXUSR) != 0;
}

std::span<const std::string_view> biopago_program_extensions() {
  static constexpr std::string_view kExtensions[] = {"lnk", "exe", "url", "desktop"};
  return kExtensions;
}

}  // namespace pelora::commands
