#include "platform/environment.h"

#include <stdlib.h>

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

std::filesystem::path temporary_folder() {
  if (auto dir = environment_variable("TMPDIR"); dir && !dir->empty()) return *dir;
  return "/tmp";
}

}  // namespace pelora::platform
