#include "platform/desktop_open.h"

#include <string>
#include <vector>

#include "platform/process.h"

namespace pelora::platform {
namespace {

// A desktop entry is started through its launcher: xdg-open would hand it to
// whatever application is registered for its file type, often a text editor.
bool is_desktop_entry(const std::filesystem::path& file) {
  const std::string extension = file.extension().string();
  constexpr std::string_view kDesktop = ".desktop";
  if (extension.size() != kDesktop.size()) return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    const char c = extension[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kDesktop[i]) return false;
  }
  return true;
}

}  // namespace

Result<void> open_with_desktop(const std::filesystem::path& file) {
  if (is_desktop_entry(file)) return spawn_detached("gio", {"launch", file.string()});
  return spawn_detached("xdg-open", {file.string()});
}

}  // namespace pelora::platform
