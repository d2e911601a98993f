#pragma once
// Environment variables and well-known folders of the running user.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelora::platform {

// The variable's value; an empty value is still a value. nullopt when unset.
std::optional<std::string> environment_variable(std::string_view name);

// The variable's value when it is set and is valid Unicode (UTF-8 here;
// UTF-16 without lone surrogates on Windows), as UTF-8; nullopt otherwise.
std::optional<std::string> environment_text(std::string_view name);

// The folder for temporary files: the system's setting, or its default.
std::filesystem::path temporary_folder();

// A folder for files of the application that belong to the current user
// alone, named after `application_identifier` where the system shares its
// folders between users: $XDG_CACHE_HOME/<identifier> (an absolute setting
// only), else ~/.cache/<identifier>. nullopt when the user has no home.
// Not created here.
std::optional<std::filesystem::path> user_private_folder(std::string_view application_identifier);

}  // namespace pelora::platform
