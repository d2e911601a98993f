#pragma once
// The shell's own commands, by the names pages call them.

#include <array>
#include <string_view>

namespace pelora::config {

inline constexpr std::array<std::string_view, 6> native_command_names = {
    "app_version", "install_update", "open_biopago", "open_wifi", "print_raw", "seniat_lookup",
};

}  // namespace pelora::config
