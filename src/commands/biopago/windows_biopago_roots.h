#pragma once
// The Windows folders searched for the Biopago program, from the values of
// APPDATA and USERPROFILE. Kept apart from reading the variables, which only
// Windows can do, so that every build checks these rules.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelora::commands {

// The user's Start-menu programs (from `app_data`), the common ones, the
// user's desktop and its OneDrive forms (from `user_profile`), the public
// desktop. A missing value (unset or not valid Unicode) gives no folder.
std::vector<std::string> windows_biopago_roots(const std::optional<std::string>& app_data,
                                               const std::optional<std::string>& user_profile);

// `base` and the relative `part` joined as Windows joins paths: one backslash
// between them unless `base` already ends with a separator or is a bare drive
// ("C:", which names that drive's current folder); an empty `base` leaves
// `part` alone, relative to the working folder.
std::string windows_path_join(std::string_view base, std::string_view part);

}  // namespace pelora::commands
