// The permission catalogue: its modules, sizes, identifiers and default sets.

#include "config/permission_manifests.h"

#include <gtest/gtest.h>

#include <set>

#include "config/access_authority.h"

namespace pelora::config {
namespace {

// The loop collects keys in the table's own iteration order, so the comparison below fails if a
// module is added, dropped, renamed or comes out in another order.
TEST(PermissionManifests, ElevenModulesInKeyOrderWithTheirSizes) {
  const PermissionManifestTable table = build_permission_manifests();
  std::vector<std::string> keys;
  std::vector<size_t> sizes;
  size_t total = 0;
  for (const auto& [key, manifest] : table) {
    keys.push_back(key);
    sizes.push_back(manifest.permissions.size());
    total += manifest.permissions.size();
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"application", "builtin", "builtin:appinfo",
                                            "builtin:events", "builtin:images", "builtin:menus",
                                            "builtin:paths", "builtin:resources", "builtin:tray",
                                            "builtin:webviews", "builtin:windows"}));
  // Sizes line up with the keys by position, so 12 belongs to "application" and 158 to
  // "builtin:windows"; their sum, 12+0+32+8+10+44+16+2+24+36+158, is the 342 checked next.
  EXPECT_EQ(sizes, (std::vector<size_t>{12, 0, 32, 8, 10, 44, 16, 2, 24, 36, 158}));
  EXPECT_EQ(total, 342u);
}

TEST(PermissionManifests, TheShellsOwnManifestInFull) {
  const PermissionManifestTable table = build_permission_manifests();
  const PermissionManifest& own = table.at("application");
  // The shell's manifest carries permissions only, with no default set and no named sets.
  EXPECT_FALSE(own.default_set.has_value());
  EXPECT_TRUE(own.permission_sets.empty());
  // Each row is the id, then "+" before every allowed command and "-" before every denied one, so
  // one comparison checks the ids, their order and which side each command is on.
  std::vector<std::string> rows;
  for (const auto& [id, permission] : own.permissions) {
    std::string row = id + ":";
    for (const auto& c : permission.allowed_commands) row += "+" + c;
    for (const auto& c : permission.denied_commands) row += "-" + c;
    rows.push_back(row);
  }
  // Six commands, each with an allow and a deny entry; the allow rows come first because the rows
  // follow the permissions' iteration order.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "allow-app-version:+app_version", "allow-install-update:+install_update",
                      "allow-open-biopago:+open_biopago", "allow-open-wifi:+open_wifi",
                      "allow-print-raw:+print_raw", "allow-seniat-lookup:+seniat_lookup",
                      "deny-app-version:-app_version", "deny-install-update:-install_update",
                      "deny-open-biopago:-open_biopago", "deny-open-wifi:-open_wifi",
                      "deny-print-raw:-print_raw", "deny-seniat-lookup:-seniat_lookup"}));
}

// Every permission names one command, under the identifier the naming rule
// gives it, with nothing optional set; each command has both its allow and
// its deny permission.
TEST(PermissionManifests, EveryPermissionFollowsTheNamingRule) {
  const PermissionManifestTable table = build_permission_manifests();
  size_t commands = 0;
  for (const auto& [key, manifest] : table) {
    EXPECT_TRUE(manifest.permission_sets.empty()) << key;
    EXPECT_FALSE(manifest.scope_schema.has_value()) << key;
    std::set<std::string> allowed, denied;
    for (const auto& [id, p] : manifest.permissions) {
      // The map key must equal the identifier stored inside the permission itself.
      EXPECT_EQ(id, p.identifier);
      // All optional fields must be unset; the message names the module and the id, so a failure
      // points at one entry.
      EXPECT_FALSE(p.description || p.allowed_scope || p.denied_scope || p.platforms || p.version)
          << key << " " << id;
      // ASSERT stops the test at the first permission naming zero or several commands, because the
      // branches below read element 0 of one list.
      ASSERT_EQ(p.allowed_commands.size() + p.denied_commands.size(), 1u) << key << " " << id;
      if (id.starts_with("allow-")) {
        ASSERT_EQ(p.allowed_commands.size(), 1u) << id;
        EXPECT_EQ(id, allow_permission_identifier(p.allowed_commands[0]));
        allowed.insert(p.allowed_commands[0]);
      } else {
        // Anything without the "allow-" prefix must carry "deny-"; no third kind of identifier is
        // accepted.
        ASSERT_TRUE(id.starts_with("deny-")) << id;
        ASSERT_EQ(p.denied_commands.size(), 1u) << id;
        EXPECT_EQ(id, deny_permission_identifier(p.denied_commands[0]));
        denied.insert(p.denied_commands[0]);
      }
    }
    // Equal sets mean each command of the module has both an allow and a deny permission, and
    // neither side names a command the other lacks.
    EXPECT_EQ(allowed, denied) << key;
    commands += allowed.size();
  }
  // 171 commands with one allow and one deny each give 342 permissions, which is the total the
  // first test checks.
  EXPECT_EQ(commands, 171u);
  // The rule puts the prefix first and turns underscores into hyphens; the second case shows a
  // one-word command gaining only the prefix.
  EXPECT_EQ(allow_permission_identifier("seniat_lookup"), "allow-seniat-lookup");
  EXPECT_EQ(deny_permission_identifier("close"), "deny-close");
}

TEST(PermissionManifests, TheCommonSetOnlyNamesTheModulesDefaultSets) {
  const PermissionManifestTable table = build_permission_manifests();
  const PermissionManifest& common = table.at("builtin");
  // "builtin" holds no permissions of its own and serves only as a grouping of other modules'
  // defaults.
  EXPECT_TRUE(common.permissions.empty());
  ASSERT_TRUE(common.default_set.has_value());
  EXPECT_EQ(common.default_set->identifier, "default");
  EXPECT_EQ(common.default_set->description, "");
  // The references are compared in the order written, not sorted; each is a module key followed by
  // ":default", and together they cover all nine other "builtin:" modules.
  EXPECT_EQ(common.default_set->permissions,
            (std::vector<std::string>{
                "builtin:paths:default", "builtin:events:default", "builtin:windows:default",
                "builtin:webviews:default", "builtin:appinfo:default", "builtin:images:default",
                "builtin:resources:default", "builtin:menus:default", "builtin:tray:default"}));
}

// Resolving the catalogue (the shell's six allow permissions plus the nine
// referenced default sets) gives exactly the commands the authority admits;
// no default set holds a deny permission.
TEST(PermissionManifests, ResolvedDefaultsAreTheAdmittedCommands) {
  const PermissionManifestTable table = build_permission_manifests();
  std::set<std::string> resolved;
  for (const auto& [id, p] : table.at("application").permissions) {
    // Shell commands go in under their bare names, while builtin ones get their module key and "|"
    // in front, so a command name shared by two modules stays two entries.
    if (id.starts_with("allow-")) resolved.insert(p.allowed_commands[0]);
  }
  size_t builtin_grants = 0;
  for (const std::string& reference : table.at("builtin").default_set->permissions) {
    // Cutting at the last colon turns "builtin:paths:default" into the module key "builtin:paths".
    const std::string module_key = reference.substr(0, reference.rfind(':'));
    const PermissionManifest& module = table.at(module_key);
    ASSERT_TRUE(module.default_set.has_value()) << module_key;
    EXPECT_EQ(module.default_set->identifier, "default");
    for (const std::string& id : module.default_set->permissions) {
      ASSERT_TRUE(id.starts_with("allow-")) << module_key << " " << id;
      // at() throws if a default set names a permission that the module does not define.
      const CommandPermission& p = module.permissions.at(id);
      resolved.insert(module_key + "|" + p.allowed_commands[0]);
      ++builtin_grants;
    }
  }
  // 92 builtin grants plus the 6 shell allow commands make the 98 entries checked below; if two
  // grants resolved to the same string, the set would be smaller.
  EXPECT_EQ(builtin_grants, 92u);
  const auto admitted = admitted_command_names();
  // admitted_command_names must produce exactly these strings, including the "module|command" form
  // for builtin commands.
  EXPECT_EQ(resolved, std::set<std::string>(admitted.begin(), admitted.end()));
  EXPECT_EQ(resolved.size(), 98u);
}

TEST(PermissionManifests, SharedIdentifiersAreTellApartByModule) {
  const PermissionManifestTable table = build_permission_manifests();
  for (const char* module : {"builtin:images", "builtin:menus", "builtin:tray"}) {
    // "allow-new" exists in three modules and maps to the same command in each; it can only be
    // told apart by looking it up through its module first.
    EXPECT_EQ(table.at(module).permissions.at("allow-new").allowed_commands,
              std::vector<std::string>{"new"})
        << module;
  }
  for (const char* module : {"builtin:menus", "builtin:tray", "builtin:windows"}) {
    // "allow-set-icon" is defined in all three modules, so only the default sets decide where it
    // is granted.
    EXPECT_TRUE(table.at(module).permissions.count("allow-set-icon")) << module;
  }
  // Granted in menus and tray, not in windows.
  const auto granted = [&](const char* module, const char* id) {
    const auto& set = table.at(module).default_set->permissions;
    // A plain linear search, since a default set is a list of identifiers rather than a map.
    return std::find(set.begin(), set.end(), id) != set.end();
  };
  EXPECT_TRUE(granted("builtin:menus", "allow-set-icon"));
  EXPECT_TRUE(granted("builtin:tray", "allow-set-icon"));
  // Windows defines the permission but leaves it out of its default set, so the same identifier is
  // granted or not depending on the module.
  EXPECT_FALSE(granted("builtin:windows", "allow-set-icon"));
}

}  // namespace
}  // namespace pelora::config
