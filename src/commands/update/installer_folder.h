#pragma once
// Where install_update saves the installer it downloads.

#include <filesystem>
#include <optional>

namespace pelora::commands {

// The folder, not created here; nullopt when the system names none.
std::optional<std::filesystem::path> installer_folder();

}  // namespace pelora::commands
