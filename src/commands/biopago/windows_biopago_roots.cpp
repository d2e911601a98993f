/*
 * Builds the Windows folders to search, in a fixed order, from the given APPDATA and USERPROFILE
 * values, joining each base to its relative part with windows_path_join.
 */
#include "commands/biopago/windows_biopago_roots.h"

namespace pelora::commands {
namespace {

bool is_bare_drive(std::string_view base) {
  // Exactly two characters, an ASCII letter then a colon: "c:" counts, "C:x" and "1:" do not.
  if (base.size() != 2 || base[1] != ':') return false;
  const char letter = base[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

}  // namespace

std::string windows_path_join(std::string_view base, std::string_view part) {
  std::string joined(base);
  const bool ends_with_separator = !base.empty() && (base.back() == '\\' || base.back() == '/');
  if (!base.empty() && !ends_with_separator && !is_bare_drive(base)) joined.push_back('\\');
  joined.append(part);
  return joined;
}

std::vector<std::string> windows_biopago_roots(const std::optional<std::string>& app_data,
                                               const std::optional<std::string>& user_profile) {
  std::vector<std::string> roots;
  if (app_data)
    roots.push_back(windows_path_join(*app_data, "Microsoft\\Windows\\Start Menu\\Programs"));
  // The common folders are fixed to drive C and are added whatever the variables hold.
  roots.emplace_back("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
  if (user_profile) {
    roots.push_back(windows_path_join(*user_profile, "Desktop"));
    roots.push_back(windows_path_join(*user_profile, "OneDrive\\Desktop"));
    roots.push_back(windows_path_join(*user_profile, "OneDrive\\Escritorio"));
  }
  roots.emplace_back("C:\\Users\\Public\\Desktop");
  return roots;
}

}  // namespace pelora::commands
