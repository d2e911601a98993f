// The start-up context built from the compiled-in data.

#include "config/startup_context.h"

#include <gtest/gtest.h>

#include "config/endpoints.h"
#include "platform/framework/page_api_script.h"

namespace pelora::config {
namespace {

// The check records a failure with the builder's own error text and carries on, so each test gets
// a freshly built context by value.
StartupContext built_context() {
  auto context = build_startup_context(embedded_asset_table());
  EXPECT_TRUE(context.ok()) << context.error();
  return std::move(context).value();
}

TEST(StartupContext, PackageIdentity) {
  const StartupContext context = built_context();
  EXPECT_EQ(context.package.name, "Pelora Cloud");
  // Version 1.6.1, with the last two members (the empty lists) left empty.
  EXPECT_EQ(context.package.version, (platform::SemanticVersion{1, 6, 1, {}, {}}));
  // Authors are an empty string, not an absent value.
  EXPECT_EQ(context.package.authors, "");
  EXPECT_EQ(context.package.description, "Pelora Cloud para Windows");
  EXPECT_EQ(context.package.package_name, "pelora-desktop");
}

TEST(StartupContext, OnePageApiScriptNoAppImageNoIconOnThisPlatform) {
  const StartupContext context = built_context();
  ASSERT_TRUE(context.page_api_scripts.has_value());
  ASSERT_EQ(context.page_api_scripts->size(), 1u);
  // The one script must equal the page API script generated for the given name, and the next line
  // makes sure that script is not empty, so the equality cannot hold just because both are empty.
  EXPECT_EQ(context.page_api_scripts->front().source, platform::page_api_script("pelora"));
  EXPECT_FALSE(context.page_api_scripts->front().source.empty());
  EXPECT_FALSE(context.app_image.has_value());
  // The Linux build has no executable icon resource; the rest is complete.
  EXPECT_FALSE(context.default_window_icon.has_value());
  // 98 allowed commands, the same count that resolving the permission catalogue gives.
  EXPECT_EQ(context.authority.allowed_commands.size(), 98u);
}

TEST(StartupContext, ConfigurationIdentityAndSettings) {
  const ShellConfig config = built_context().config;
  EXPECT_EQ(config.product_name, "Pelora Cloud");
  EXPECT_EQ(config.version, "1.6.1");
  // The identifier comes from the shared endpoint constant, and the next line pins that constant
  // to its literal text.
  EXPECT_EQ(config.identifier, application_identifier);
  EXPECT_EQ(config.identifier, "com.peloracloud.desktop");
  EXPECT_FALSE(config.main_binary_name.has_value());
  EXPECT_TRUE(config.app.expose_api_object);
  EXPECT_FALSE(config.app.tray_icon);
  EXPECT_EQ(config.build.frontend_directory, std::filesystem::path("../dist"));
  EXPECT_FALSE(config.build.development_server.has_value());
  // The icon list is compared in order, with the .ico file last.
  EXPECT_EQ(config.packaging.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.ico"}));
  EXPECT_FALSE(config.packaging.fixed_webview_runtime.has_value());
  EXPECT_TRUE(config.plugin_settings.empty());
}

TEST(StartupContext, OnlyTheMainWindowIsConfigured) {
  const ShellConfig config = built_context().config;
  // Exactly one window spec; any second window would fail here before its fields are read.
  ASSERT_EQ(config.app.window_list.size(), 1u);
  const platform::WindowSpec& main = config.app.window_list[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_TRUE(main.create_at_start);
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Pelora Cloud");
  // The window starts maximized; 1366 by 800 is its size when restored, and 1024 by 640 is the
  // smallest it can be made.
  EXPECT_EQ(main.width, 1366.0);
  EXPECT_EQ(main.height, 800.0);
  EXPECT_EQ(main.min_width, 1024.0);
  EXPECT_EQ(main.min_height, 640.0);
  EXPECT_TRUE(main.maximized);
  EXPECT_TRUE(main.resizable);
  EXPECT_TRUE(main.decorations);
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.focused);
  EXPECT_FALSE(main.center);
  EXPECT_FALSE(main.always_on_top);
  // The one place the splash page goes to, connected to while it is shown.
  EXPECT_EQ(main.preconnect, std::vector<std::string>{std::string(vendor_origin) + "/app"});
}

TEST(StartupContext, SecurityPolicyLeavesPagesAlone) {
  const SecurityPolicy policy = built_context().config.app.security;
  // Every page-facing setting is off, empty or absent, and call isolation is none, so pages are
  // served as they are.
  EXPECT_FALSE(policy.content_security_policy.has_value());
  EXPECT_FALSE(policy.development_content_security_policy.has_value());
  EXPECT_FALSE(policy.keep_policy_unmodified);
  EXPECT_FALSE(policy.freeze_object_prototype);
  EXPECT_FALSE(policy.extra_response_headers.has_value());
  EXPECT_FALSE(policy.local_file_protocol.enabled);
  EXPECT_TRUE(policy.local_file_protocol.allowed_paths.empty());
  EXPECT_EQ(policy.call_isolation, SecurityPolicy::CallIsolation::none);
  EXPECT_TRUE(policy.capabilities.empty());
}

TEST(StartupContext, OwnsTheAssetTableItWasGiven) {
  const StartupContext context = built_context();
  ASSERT_TRUE(context.assets);
  // The context's table serves the same bytes for the index page as a fresh embedded table, and it
  // lists no CSP hashes for that page.
  const auto page = context.assets->get_asset("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(*page, *embedded_asset_table().get_asset("/index.html"));
  EXPECT_TRUE(context.assets->csp_hashes_for_page("/index.html").empty());
}

// A version text that is not a semantic version stops the build with the
// parser's own description.
TEST(StartupContext, UnparsableVersionTextsStopTheBuild) {
  // Each text fails in its own way: no patch number, an empty pre-release after "-", empty build
  // data after "+", a non-numeric patch, and empty input.
  for (const char* text : {"1.6", "1.6.1-", "1.6.1+", "1.6.x", ""}) {
    const auto identity = build_package_identity("Pelora Cloud", text);
    ASSERT_FALSE(identity.ok()) << text;
    // The identity builder passes the parser's error through unchanged, so both descriptions must
    // be equal.
    EXPECT_EQ(identity.error(), platform::parse_semantic_version(text).error());
  }
  const auto shipped = build_package_identity("Pelora Cloud", "1.6.1");
  ASSERT_TRUE(shipped.ok());
  // The shipped text must still parse, with patch 1.
  EXPECT_EQ(shipped->version.patch, 1u);
}

}  // namespace
}  // namespace pelora::config
