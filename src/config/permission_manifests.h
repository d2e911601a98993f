#pragma once
// The catalogue of every command permission the shell knows: one manifest
// per module whose commands pages can call. It is carried by the access
// authority for completeness; access checks read the resolved grants instead.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelora::config {

struct CommandPermission {
  std::string identifier;  // "allow-<command>" or "deny-<command>", '_' as '-'
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<std::string>> allowed_scope;  // JSON texts
  std::optional<std::vector<std::string>> denied_scope;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Permission identifiers of the same manifest, or "<module key>:<set>"
  // references to other manifests' sets.
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, CommandPermission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<std::string> scope_schema;  // JSON text
};

// Keyed by module; std::string orders bytewise, a prefix first.
using PermissionManifestTable = std::map<std::string, PermissionManifest>;

std::string allow_permission_identifier(std::string_view command);
std::string deny_permission_identifier(std::string_view command);

PermissionManifestTable build_permission_manifests();

}  // namespace pelora::config
