/*
 * Builds the permission catalogue from three parts. The application manifest holds allow and deny
 * permissions for each native command. The common manifest has a default set that refers to every
 * built-in module's default set. Each built-in module gets a manifest with its commands'
 * permissions and a default set of those flagged for it.
 */
#include "config/permission_manifests.h"

#include "config/native_commands.h"
#include "platform/framework/builtin_commands.h"

namespace pelora::config {
namespace {

std::string dashed(std::string_view command) {
  std::string text(command);
  for (char& c : text) {
    // Only underscores change: "print_raw" becomes "print-raw", giving "allow-print-raw" and
    // "deny-print-raw".
    if (c == '_') c = '-';
  }
  return text;
}

void insert_permissions(PermissionManifest& manifest, std::string_view command) {
  CommandPermission allow;
  allow.identifier = allow_permission_identifier(command);
  allow.allowed_commands.emplace_back(command);
  CommandPermission deny;
  deny.identifier = deny_permission_identifier(command);
  deny.denied_commands.emplace_back(command);
  // insert_or_assign lets a repeated command replace its earlier pair instead of failing or
  // duplicating it.
  manifest.permissions.insert_or_assign(allow.identifier, std::move(allow));
  manifest.permissions.insert_or_assign(deny.identifier, std::move(deny));
}

// Used by the common and module manifests; the application manifest is left without a default set.
PermissionSet default_set(std::vector<std::string> permissions) {
  return PermissionSet{
      .identifier = "default", .description = "", .permissions = std::move(permissions)};
}

PermissionManifest application_manifest() {
  PermissionManifest manifest;
  for (std::string_view command : native_command_names) insert_permissions(manifest, command);
  return manifest;
}

PermissionManifest common_manifest() {
  std::vector<std::string> references;
  for (std::string_view module : platform::builtin_default_set_order()) {
    // Each reference names another manifest's set as "<module key>:default", in the order
    // builtin_default_set_order gives.
    references.push_back(platform::builtin_module_key(module) + ":default");
  }
  PermissionManifest manifest;
  manifest.default_set = default_set(std::move(references));
  return manifest;
}

PermissionManifest module_manifest(std::string_view module) {
  PermissionManifest manifest;
  std::vector<std::string> granted;
  for (const auto& entry : platform::builtin_command_table()) {
    if (entry.module != module) continue;
    insert_permissions(manifest, entry.command);
    if (entry.in_default_set) granted.push_back(allow_permission_identifier(entry.command));
  }
  manifest.default_set = default_set(std::move(granted));
  return manifest;
}

}  // namespace

std::string allow_permission_identifier(std::string_view command) {
  return "allow-" + dashed(command);
}

std::string deny_permission_identifier(std::string_view command) {
  return "deny-" + dashed(command);
}

PermissionManifestTable build_permission_manifests() {
  PermissionManifestTable table;
  table.insert_or_assign(std::string(platform::application_module_key), application_manifest());
  table.insert_or_assign(std::string(platform::builtin_common_key), common_manifest());
  std::string_view previous;
  for (const auto& entry : platform::builtin_command_table()) {
    // Consecutive entries of the same module are skipped. A module that appears again later is
    // rebuilt, and insert_or_assign replaces it with an identical manifest, since module_manifest
    // scans the whole table.
    if (entry.module == previous) continue;
    previous = entry.module;
    table.insert_or_assign(platform::builtin_module_key(entry.module),
                           module_manifest(entry.module));
  }
  return table;
}

}  // namespace pelora::config
