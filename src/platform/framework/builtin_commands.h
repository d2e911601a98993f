#pragma once
// The framework's built-in page API: every command of its modules in one
// table, read by the command bridge to route calls and by the permission
// catalogue to describe them. A page calls a built-in by its key,
// "builtin:<module>|<command>"; the application's own commands keep their
// bare names.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/framework/app.h"

namespace pelora::platform {

// The framework's version, reported to pages by the application module.
inline constexpr std::string_view framework_version = "1.0.0";

// Permission catalogue keys: the application's own commands are filed under
// `application_module_key`; the defaults of all built-in modules together
// under `builtin_common_key`, and each module under "builtin:<module>".
inline constexpr std::string_view application_module_key = "application";
inline constexpr std::string_view builtin_common_key = "builtin";

struct BuiltinCommandInfo {
  std::string_view module;   // "windows"
  std::string_view command;  // "is_maximized"
  // Whether the module's default permission set allows it.
  bool in_default_set;
};

// Every built-in command, grouped by module.
std::span<const BuiltinCommandInfo> builtin_command_table();

// The built-in modules in the order in which the common default set names
// their default sets.
std::span<const std::string_view> builtin_default_set_order();

// "builtin:<module>" and "builtin:<module>|<command>".
std::string builtin_module_key(std::string_view module);
std::string builtin_command_key(std::string_view module, std::string_view command);
bool is_builtin_command_key(std::string_view name);

// The five packaging forms the installer-kind query knows, in the order it
// tries them. A marker is one of these texts, each `installer_kind_marker_length`
// characters, kept in writable data so that the packaging step can set it.
inline constexpr size_t installer_kind_marker_length = 27;
struct InstallerKindForm {
  std::string_view marker;
  std::string_view kind;  // what pages receive
};
inline constexpr std::array<InstallerKindForm, 5> installer_kind_forms = {{
    {"__INSTALLER_KIND_DEB_______", "deb"},
    {"__INSTALLER_KIND_RPM_______", "rpm"},
    {"__INSTALLER_KIND_APPIMAGE__", "appimage"},
    {"__INSTALLER_KIND_MSI_______", "msi"},
    {"__INSTALLER_KIND_NSIS______", "nsis"},
}};
std::optional<std::string_view> installer_kind_of(std::string_view marker);

// What the application module reports about the running application.
struct ApplicationInfo {
  std::string name;
  std::string version;
  std::string identifier;
  std::string installer_kind_marker;
};

// The longest event name a page may listen for. Names are short identifiers;
// the bound keeps a page from parking megabytes under one.
inline constexpr std::size_t max_event_name_bytes = 1024;

struct BuiltinModules {
  // Handlers for every command of the table, keyed as pages call them.
  std::vector<std::pair<std::string, BuiltinCommand>> commands;
  // Releases what the page shown in a window registered (its listeners).
  PageGone page_gone;
};

// The application module's queries and listener registry work; every other
// built-in answers that this platform does not provide it.
BuiltinModules make_builtin_commands(ApplicationInfo info);

}  // namespace pelora::platform
