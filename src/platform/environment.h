#pragma once
// Environment variables and well-known folders of the running user.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelora::platform {

// The variable's value; an empty value is still a value. nullopt when unset.
std::optional<std::string> environment_variable(std::string_view name);

// The folder for temporary files: the system's setting, or its default.
std::filesystem::path temporary_folder();

}  // namespace pelora::platform
