/*
 * Reads environment variables and derives folders from them. The cache folder comes from an
 * absolute XDG_CACHE_HOME, otherwise from ".cache" in the home folder. The home folder is HOME or,
 * when that is unset or empty, the password database entry of the effective user.
 */
#include "platform/environment.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "platform/text/utf8.h"

namespace pelora::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  const std::string key(name);
  // A name with '=' or NUL cannot be a variable; getenv would misread it.
  if (key.empty() || key.find_first_of(std::string_view("=\0", 2)) != std::string::npos) {
    return std::nullopt;
  }
  if (const char* value = getenv(key.c_str())) return std::string(value);
  return std::nullopt;
}

namespace {

std::optional<std::filesystem::path> home_folder() {
  if (auto home = environment_variable("HOME"); home && !home->empty()) return *home;
  // The entry's strings go into this buffer; if getpwuid_r needs more room it fails, and the
  // result is nullopt.
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_private_folder(std::string_view application_identifier) {
  // A relative XDG_CACHE_HOME is not a place: desktops ignore it, and so do we.
  if (auto cache = environment_variable("XDG_CACHE_HOME"); cache && cache->starts_with('/')) {
    return std::filesystem::path(*cache) / application_identifier;
  }
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".cache" / application_identifier;
}

std::optional<std::string> environment_text(std::string_view name) {
  auto value = environment_variable(name);
  // A value that utf8_lossy would change is not valid UTF-8, so it yields nothing rather than
  // altered text.
  if (value && utf8_lossy(*value) != *value) return std::nullopt;
  return value;
}

std::filesystem::path temporary_folder() {
  // An empty TMPDIR counts as unset.
  if (auto dir = environment_variable("TMPDIR"); dir && !dir->empty()) return *dir;
  return "/tmp";
}

}  // namespace pelora::platform
