#pragma once
// The access rules of page command calls: which command may be called from
// which pages and windows. Built once at start from compiled-in grants.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/command_grant.h"
#include "config/permission_manifests.h"
#include "platform/framework/app.h"
#include "platform/framework/invocation.h"
#include "platform/framework/result.h"

namespace pelora::config {

// Allowed and denied values of a scope, as JSON texts. No grant here carries
// a scope, so every scope map stays empty.
struct ScopeValues {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};

struct ScopeStates {
  std::mutex lock;
  std::map<std::uint64_t, std::shared_ptr<const ScopeValues>> states;
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>>;

struct AccessAuthority {
  PermissionManifestTable manifests;
  GrantMap allowed_commands;
  GrantMap denied_commands;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues> global_scopes;
  std::map<std::uint64_t, ScopeValues> scope_cache;
  std::unique_ptr<ScopeStates> scope_states;
  // When set, the application's own commands are checked like the built-ins
  // even when called from the shell's own pages.
  bool app_commands_checked = true;
};

// The 98 admitted command names: the shell's six and the built-ins that the
// modules' default sets allow.
std::vector<std::string> admitted_command_names();

// Each admitted command gets its own three grants (local pages, the vendor's
// origin, its "www." form), each in the window "main" only. Fails with the
// pattern compiler's description should a pattern not compile.
platform::Result<AccessAuthority> build_access_authority(PermissionManifestTable manifests);

// The grants that admit the call, in grant order; empty when it is refused.
std::vector<const CommandGrant*> check_access(const AccessAuthority& authority,
                                              std::string_view command,
                                              std::string_view window_label,
                                              std::string_view webview_label,
                                              const platform::CallerOrigin& origin);

// The framework's check for each page call, consulting the authority under
// its lock.
platform::AccessCheck make_access_check(std::shared_ptr<const AccessAuthority> authority);

}  // namespace pelora::config
