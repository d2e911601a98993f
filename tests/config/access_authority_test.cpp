// The access authority's contents and the outcome of every kind of call.

#include "config/access_authority.h"

#include <gtest/gtest.h>

#include <set>

#include "config/endpoints.h"

namespace pelora::config {
namespace {

using platform::CallerOrigin;

// Built once on first use and shared by the read-only tests. Tests that change an authority build
// their own copy instead.
const AccessAuthority& authority() {
  static const AccessAuthority built = [] {
    auto result = build_access_authority(build_permission_manifests());
    EXPECT_TRUE(result.ok()) << result.error();
    return std::move(result).value();
  }();
  return built;
}

// The caller shape for the app's bundled page. remote wraps any text as the caller's address,
// whether it parses or not.
CallerOrigin local() {
  return CallerOrigin{CallerOrigin::Kind::local, "pelora://localhost/index.html"};
}
CallerOrigin remote(std::string url) {
  return CallerOrigin{CallerOrigin::Kind::remote, std::move(url)};
}

TEST(AccessAuthority, NinetyEightCommandsWithTheirThreeGrants) {
  const AccessAuthority& a = authority();
  ASSERT_EQ(a.allowed_commands.size(), 98u);
  EXPECT_EQ(a.manifests.size(), 11u);
  // These sets count distinct compiled objects by address. 98 commands times 3 grants give 294
  // label patterns, and times 2 remote grants give 196 URL patterns, so any sharing would lower
  // the counts.
  std::set<const platform::UrlPattern*> remote_patterns;
  std::set<const LabelPattern*> label_patterns;
  for (const auto& [name, grants] : a.allowed_commands) {
    // Every command has exactly three grants in a fixed order: local pages, the bare vendor
    // origin, then the www origin. Each is limited to the main window, with no webview labels and
    // no scope.
    ASSERT_EQ(grants.size(), 3u) << name;
    EXPECT_TRUE(std::holds_alternative<LocalOrigin>(grants[0].origin)) << name;
    const auto& bare = std::get<RemoteOriginPattern>(grants[1].origin);
    const auto& www = std::get<RemoteOriginPattern>(grants[2].origin);
    EXPECT_EQ(bare.text, std::string(vendor_origin) + "/*");
    EXPECT_EQ(www.text, std::string(vendor_www_origin) + "/*");
    for (const CommandGrant& grant : grants) {
      ASSERT_EQ(grant.window_labels.size(), 1u) << name;
      EXPECT_EQ(grant.window_labels[0].text, "main");
      EXPECT_TRUE(grant.webview_labels.empty()) << name;
      EXPECT_FALSE(grant.scope.has_value()) << name;
      label_patterns.insert(&grant.window_labels[0]);
    }
    remote_patterns.insert(bare.pattern.get());
    remote_patterns.insert(www.pattern.get());
  }
  // Nothing is shared between grants or commands.
  EXPECT_EQ(label_patterns.size(), 294u);
  EXPECT_EQ(remote_patterns.size(), 196u);
  EXPECT_TRUE(a.denied_commands.empty());
  EXPECT_TRUE(a.command_scopes.empty());
  EXPECT_TRUE(a.global_scopes.empty());
  EXPECT_TRUE(a.scope_cache.empty());
  ASSERT_TRUE(a.scope_states);
  EXPECT_TRUE(a.scope_states->states.empty());
  // try_lock succeeding shows the scope-state lock is not held; it is released again at once.
  EXPECT_TRUE(a.scope_states->lock.try_lock());
  a.scope_states->lock.unlock();
  EXPECT_TRUE(a.app_commands_checked);
}

TEST(AccessAuthority, OriginPatternsCompileToTheVendorsTwoHosts) {
  const auto& grants = authority().allowed_commands.at("print_raw");
  // print_raw stands in for every command, since the first test shows all commands have the same
  // grants.
  const auto& bare = *std::get<RemoteOriginPattern>(grants[1].origin).pattern;
  const auto& www = *std::get<RemoteOriginPattern>(grants[2].origin).pattern;
  using platform::UrlComponent;
  const std::pair<UrlComponent, std::string> expected[] = {
      {UrlComponent::protocol, "https"}, {UrlComponent::username, "*"},
      {UrlComponent::password, "*"},     {UrlComponent::hostname, std::string(vendor_host)},
      {UrlComponent::port, ""},          {UrlComponent::pathname, "/*"},
      {UrlComponent::search, "*"},       {UrlComponent::hash, "*"},
  };
  for (const auto& [component, value] : expected) {
    EXPECT_EQ(bare.pattern(component), value) << platform::component_name(component);
    const std::string www_value = component == UrlComponent::hostname ? "www." + value : value;
    EXPECT_EQ(www.pattern(component), www_value) << platform::component_name(component);
  }
  EXPECT_EQ(vendor_host.size(), 15u);
  EXPECT_EQ(std::get<RemoteOriginPattern>(grants[1].origin).text.size(), 25u);
  EXPECT_EQ(std::get<RemoteOriginPattern>(grants[2].origin).text.size(), 29u);
}

TEST(AccessAuthority, OutcomeOfCallsByPageAndWindow) {
  const std::string origin(vendor_origin);
  const std::string www(vendor_www_origin);
  const std::string host(vendor_host);
  struct Case {
    std::string description;
    std::string window;
    CallerOrigin caller;
    // The admitting grants by position; empty when refused.
    std::vector<size_t> grants;
  };
  // Host comparison ignores letter case and the written-out default port. Scheme, other ports,
  // subdomains and prefix look-alikes fail, and window labels must match with exact case.
  const Case cases[] = {
      {"splash page in main", "main", local(), {0}},
      {"vendor page with query and fragment", "main", remote(origin + "/app?x=1#top"), {1}},
      {"vendor root without a path", "main", remote(origin), {1}},
      {"www form", "main", remote(www + "/app?x=1#top"), {2}},
      {"port 443 written out", "main", remote("https://" + host + ":443/app"), {1}},
      {"upper-case host", "main", remote("https://" + host + "/APP"), {1}},
      {"port 8443", "main", remote("https://" + host + ":8443/app"), {}},
      {"plain http", "main", remote("http://" + host + "/app"), {}},
      {"other host under the vendor's", "main", remote("https://evil." + host + "/app"), {}},
      {"host that only starts like the vendor's", "main", remote(origin + ".evil.example/app"), {}},
      {"another site", "main", remote("https://example.com/app"), {}},
      {"unparsable address", "main", remote("not a url"), {}},
      {"local page reported as remote", "main", remote("pelora://localhost/index.html"), {}},
      {"vendor page in the lookup window", "seniat", remote(origin + "/app"), {}},
      {"tax portal in the lookup window",
       "seniat",
       remote("https://" + std::string(tax_portal_host) + "/"),
       {}},
      {"local page in the lookup window", "seniat", local(), {}},
      {"label differing in case", "Main", local(), {}},
      {"label differing in case, vendor page", "MAIN", remote(origin + "/app"), {}},
  };
  const AccessAuthority& a = authority();
  for (const Case& c : cases) {
    // A shell command and a built-in window command must give identical outcomes for every case.
    for (const std::string& command :
         {std::string("print_raw"), std::string("builtin:windows|title")}) {
      // The window and webview labels are passed as the same value. Positions are recovered by
      // pointer subtraction, so the returned pointers must point into the authority's own grant
      // vectors.
      const auto admitting = check_access(a, command, c.window, c.window, c.caller);
      std::vector<size_t> positions;
      const auto& grants = a.allowed_commands.at(command);
      for (const CommandGrant* g : admitting) positions.push_back(g - grants.data());
      EXPECT_EQ(positions, c.grants) << c.description << " calling " << command;
    }
  }
}

TEST(AccessAuthority, AllNinetyEightAdmittedFromTheSplashPageAndNothingElse) {
  const AccessAuthority& a = authority();
  for (const std::string& name : admitted_command_names()) {
    // Each admitted name gets exactly one admitting grant for the splash page in main, and none in
    // the lookup window.
    EXPECT_EQ(check_access(a, name, "main", "main", local()).size(), 1u) << name;
    EXPECT_EQ(check_access(a, name, "seniat", "seniat", local()).size(), 0u) << name;
  }
  // Names near real ones in case, separator, trailing space or module prefix, plus the empty name,
  // must match nothing from either window or either origin.
  for (const char* name :
       {"PRINT_RAW", "Print_Raw", "print-raw", "print_raw ", "", "builtin:windows|set_title",
        "builtin:windows|Title", "builtin:appinfo|exit", "builtin:webviews|create_webview",
        "plugin:window|title", "seniat_lookup2", "dispatch"}) {
    for (const char* window : {"main", "seniat"}) {
      EXPECT_TRUE(check_access(a, name, window, window, local()).empty()) << name;
      EXPECT_TRUE(check_access(a, name, window, window, remote(std::string(vendor_origin) + "/app"))
                      .empty())
          << name;
    }
  }
}

TEST(AccessAuthority, DenialsWinOverGrantsByOriginAlone) {
  auto built = build_access_authority(build_permission_manifests());
  ASSERT_TRUE(built.ok());
  AccessAuthority a = std::move(built).value();
  auto label = LabelPattern::compile("other");
  ASSERT_TRUE(label.ok());
  CommandGrant deny{
      .origin = LocalOrigin{}, .window_labels = {}, .webview_labels = {}, .scope = {}};
  deny.window_labels.push_back(std::move(*label));
  // The denial's only label is other, yet it still blocks the local call from main, so denial
  // matching ignores labels. The vendor-origin call falls outside the denial's origin and is still
  // admitted by one grant.
  a.denied_commands["print_raw"].push_back(std::move(deny));
  EXPECT_TRUE(check_access(a, "print_raw", "main", "main", local()).empty());
  EXPECT_EQ(
      check_access(a, "print_raw", "main", "main", remote(std::string(vendor_origin) + "/")).size(),
      1u);
}

TEST(AccessAuthority, WebViewLabelsAreTriedBeforeWindowLabels) {
  auto label = LabelPattern::compile("lookup-*");
  auto window = LabelPattern::compile("main");
  ASSERT_TRUE(label.ok() && window.ok());
  CommandGrant grant{
      .origin = LocalOrigin{}, .window_labels = {}, .webview_labels = {}, .scope = {}};
  grant.webview_labels.push_back(std::move(*label));
  grant.window_labels.push_back(std::move(*window));
  // labels_match passes when the webview label fits a webview pattern or the window label fits a
  // window pattern, and fails when neither fits.
  EXPECT_TRUE(grant.labels_match("other", "lookup-1"));
  EXPECT_TRUE(grant.labels_match("main", "other"));
  EXPECT_FALSE(grant.labels_match("other", "other"));
}

TEST(AccessAuthority, BridgeCheckUsesTheCallersWindowAndOrigin) {
  auto built = build_access_authority(build_permission_manifests());
  ASSERT_TRUE(built.ok());
  // make_access_check wraps a shared authority into the yes-or-no callback. The webview label is
  // fixed to main, but the grants carry no webview labels, so only the window label and origin
  // decide.
  const auto check =
      make_access_check(std::make_shared<const AccessAuthority>(std::move(built).value()));
  const auto allowed = [&](std::string_view command, std::string window, CallerOrigin origin) {
    const platform::Caller caller{std::move(window), "main", std::move(origin), true};
    return check(platform::AccessRequest{command, caller});
  };
  EXPECT_TRUE(allowed("print_raw", "main", remote(std::string(vendor_origin) + "/app")));
  EXPECT_FALSE(allowed("print_raw", "seniat", local()));
  EXPECT_FALSE(allowed("print_raw", "main", remote("https://example.com/")));
  EXPECT_FALSE(allowed("unknown_command", "main", local()));
}

// Were the flag off, the shell's own commands called from its own pages
// would skip the rules; built-ins never do.
TEST(AccessAuthority, UncheckedAppCommandsSkipTheRulesOnlyFromLocalPages) {
  auto built = build_access_authority(build_permission_manifests());
  ASSERT_TRUE(built.ok());
  AccessAuthority a = std::move(built).value();
  a.app_commands_checked = false;
  // Clearing every grant shows that the local call passes without any rule at all, not through a
  // matching grant.
  a.allowed_commands.clear();
  const auto check = make_access_check(std::make_shared<const AccessAuthority>(std::move(a)));
  const auto allowed = [&](std::string_view command, CallerOrigin origin) {
    const platform::Caller caller{"seniat", "seniat", std::move(origin), true};
    return check(platform::AccessRequest{command, caller});
  };
  EXPECT_TRUE(allowed("print_raw", local()));
  EXPECT_FALSE(allowed("print_raw", remote(std::string(vendor_origin) + "/app")));
  EXPECT_FALSE(allowed("builtin:windows|title", local()));
}

TEST(AccessAuthority, PatternsThatDoNotCompileAreReportedNotWidened) {
  // A regular-expression group in the pathname makes compilation fail with a message naming the
  // component, the group and its position.
  auto bad_origin = RemoteOriginPattern::compile("https://peloracloud.com/(\\d+)");
  ASSERT_FALSE(bad_origin.ok());
  EXPECT_EQ(bad_origin.error(),
            "invalid URL pattern \"https://peloracloud.com/(\\d+)\": invalid pathname pattern "
            "\"/(\\d+)\": the regular expression group \"(\\d+)\" at position 1 is not supported");
  // An unclosed bracket fails the glob compile; the '[' is at position 2 counting from zero.
  auto bad_label = LabelPattern::compile("ma[in");
  ASSERT_FALSE(bad_label.ok());
  EXPECT_EQ(bad_label.error(), "invalid glob pattern \"ma[in\": unclosed '[' at position 2");
}

}  // namespace
}  // namespace pelora::config
