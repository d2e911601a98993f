/*
 * Builds the access authority from compiled-in rules and answers each page call against it.
 * build_access_authority gives every admitted command name a fresh list of three grants: one for
 * local pages and one for each vendor origin, each bound to the main window's label. check_access
 * consults the denials first, then collects the allowed grants whose origin and labels both match.
 * make_access_check wraps that in a closure the framework calls for each request, serialised by a
 * mutex that all its copies share.
 */
#include "config/access_authority.h"

#include <algorithm>

#include "config/endpoints.h"
#include "config/main_window.h"
#include "config/native_commands.h"
#include "platform/framework/builtin_commands.h"

namespace pelora::config {
namespace {

using platform::Result;

Result<CommandGrant> make_grant(ExecutionOrigin origin) {
  auto label = LabelPattern::compile(main_window_label);
  // A label that fails to compile fails this grant and, in turn, the whole authority build.
  if (!label) return std::move(label).take_error();
  CommandGrant grant{.origin = std::move(origin),
                     .window_labels = {},
                     .webview_labels = {},
                     .scope = std::nullopt};
  grant.window_labels.push_back(std::move(*label));
  return grant;
}

Result<CommandGrant> make_remote_grant(std::string_view pattern_text) {
  auto pattern = RemoteOriginPattern::compile(pattern_text);
  if (!pattern) return std::move(pattern).take_error();
  return make_grant(std::move(*pattern));
}

// Every grant compiles its own patterns; nothing is shared between grants or
// commands.
Result<std::vector<CommandGrant>> make_grants() {
  std::vector<CommandGrant> grants;
  auto local = make_grant(LocalOrigin{});
  if (!local) return std::move(local).take_error();
  grants.push_back(std::move(*local));
  for (std::string_view origin : {vendor_origin, vendor_www_origin}) {
    auto remote = make_remote_grant(std::string(origin) + "/*");
    if (!remote) return std::move(remote).take_error();
    grants.push_back(std::move(*remote));
  }
  return grants;
}

bool any_origin_matches(const std::vector<CommandGrant>& grants,
                        const platform::CallerOrigin& origin,
                        const std::optional<platform::Url>& url) {
  return std::any_of(grants.begin(), grants.end(),
                     [&](const CommandGrant& g) { return g.origin_matches(origin, url); });
}

}  // namespace

// The list holds the shell's own names followed by the built-ins flagged in_default_set, each
// keyed by module and command.
std::vector<std::string> admitted_command_names() {
  std::vector<std::string> names(native_command_names.begin(), native_command_names.end());
  for (const auto& entry : platform::builtin_command_table()) {
    if (entry.in_default_set)
      names.push_back(platform::builtin_command_key(entry.module, entry.command));
  }
  return names;
}

Result<AccessAuthority> build_access_authority(PermissionManifestTable manifests) {
  AccessAuthority authority;
  authority.manifests = std::move(manifests);
  for (std::string& name : admitted_command_names()) {
    auto grants = make_grants();
    if (!grants) return std::move(grants).take_error();
    // Because of insert_or_assign, a name that appears twice simply replaces its earlier grants
    // with an identical fresh set.
    authority.allowed_commands.insert_or_assign(std::move(name), std::move(*grants));
  }
  authority.scope_states = std::make_unique<ScopeStates>();
  // While this is set, the local-page shortcut in make_access_check never applies.
  authority.app_commands_checked = true;
  return authority;
}

std::vector<const CommandGrant*> check_access(const AccessAuthority& authority,
                                              std::string_view command,
                                              std::string_view window_label,
                                              std::string_view webview_label,
                                              const platform::CallerOrigin& origin) {
  std::optional<platform::Url> url;
  // The URL is parsed only for remote callers; for local callers it stays nullopt.
  if (origin.kind == platform::CallerOrigin::Kind::remote) url = platform::parse_url(origin.url);

  const std::string name(command);
  // A denial needs only a matching origin; labels play no part in it.
  if (auto denied = authority.denied_commands.find(name);
      denied != authority.denied_commands.end() &&
      any_origin_matches(denied->second, origin, url)) {
    return {};
  }
  std::vector<const CommandGrant*> admitting;
  const auto allowed = authority.allowed_commands.find(name);
  // A command name with no entry has no grants, so the call is refused.
  if (allowed == authority.allowed_commands.end()) return admitting;
  for (const CommandGrant& grant : allowed->second) {
    // Origin and labels must both match. A vendor page loaded in the "seniat" window fails the
    // label test, because every grant names only the main window.
    if (grant.origin_matches(origin, url) && grant.labels_match(window_label, webview_label)) {
      admitting.push_back(&grant);
    }
  }
  return admitting;
}

platform::AccessCheck make_access_check(std::shared_ptr<const AccessAuthority> authority) {
  // Every copy of the returned closure shares this mutex, so copies made by the framework still
  // check one request at a time.
  auto lock = std::make_shared<std::mutex>();
  return [authority = std::move(authority), lock](const platform::AccessRequest& request) {
    std::lock_guard guard(*lock);
    const auto& caller = request.caller;
    // When app_commands_checked is false, local pages calling commands that are not built-ins are
    // admitted without any grant lookup.
    if (!authority->app_commands_checked &&
        caller.origin.kind == platform::CallerOrigin::Kind::local &&
        !platform::is_builtin_command_key(request.command)) {
      return true;
    }
    // A single admitting grant is enough to allow the call.
    return !check_access(*authority, request.command, caller.window_label, caller.webview_label,
                         caller.origin)
                .empty();
  };
}

}  // namespace pelora::config
