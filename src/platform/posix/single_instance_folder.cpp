#include "platform/posix/single_instance_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/posix/os_error.h"

namespace pelora::platform::posix {
namespace {

bool is_private_directory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// A folder of ours in which no one else can create, rename or remove
// entries, whoever may look into it.
bool is_owned_and_closed_to_others(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

bool usable(const std::string& folder) {
  return !folder.empty() && folder[0] == '/' && is_private_directory(folder);
}

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

// Creates `path` for this user alone unless it exists; whether it can be used
// is checked afterwards.
void make_private(const std::string& path) { (void)::mkdir(path.c_str(), 0700); }

std::string folder_under_home() {
  std::string home = home_folder();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home.empty() || !is_owned_and_closed_to_others(home)) return {};
  const std::string cache = home + "/.cache";
  make_private(cache);
  if (!is_owned_and_closed_to_others(cache)) return {};
  const std::string folder = cache + "/single-instance";
  make_private(folder);
  return folder;
}

Result<std::string> folder_under_tmp() {
  // Every start walks the same names in the same order, so all starts of this
  // user meet in one folder, even when another user took a name first.
  const std::string base = "/tmp/single-instance-" + std::to_string(::geteuid());
  for (int n = 0; n < 16; ++n) {
    const std::string path = n == 0 ? base : base + "." + std::to_string(n);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      return make_error("cannot create " + path + ": " + os_error_text(errno));
    }
    if (usable(path)) return path;
  }
  return make_error("no private folder for the single-instance lock");
}

}  // namespace

Result<std::string> single_instance_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && usable(runtime)) {
    return std::string(runtime);
  }
  if (std::string home = folder_under_home(); usable(home)) return home;
  return folder_under_tmp();
}

}  // namespace pelora::platform::posix
