// The start-up context handed to the framework: identity, windows, assets,
// the page API script, the access check and the built-in application module.

#include "config/app_context.h"

#include <gtest/gtest.h>

#include "config/endpoints.h"
#include "config/installer_kind_marker.h"

namespace pelora::config {
namespace {

// Stub App for calling built-in handlers. It runs nothing, ignores exit requests, finds no window
// and refuses to create one, so a handler that needs a window gets an error.
class NoApp : public platform::App {
 public:
  void run_on_main(std::function<void()>) override {}
  void request_exit(int) override {}
  std::shared_ptr<platform::Window> window(std::string_view) override { return nullptr; }
  platform::Result<std::shared_ptr<platform::Window>> create_window(
      const platform::WindowSpec&, platform::WebViewOptions) override {
    return platform::make_error("no windows here");
  }
};

// Builds the start-up context from the embedded asset table and turns it into the framework's
// AppContext.
platform::AppContext app_context() {
  auto context = build_startup_context(embedded_asset_table());
  EXPECT_TRUE(context.ok());
  return make_app_context(std::move(context).value());
}

// Runs the built-in with the given name using an empty caller and payload. It returns the
// handler's text, the error prefixed with "error: ", or "missing" when no built-in has that name.
std::string answer(const platform::AppContext& app, std::string_view key) {
  NoApp no_app;
  for (const auto& [name, handler] : app.builtin_commands) {
    if (name != key) continue;
    auto result = handler(no_app, platform::Caller{}, platform::Payload{});
    return result.ok() ? result->text() : "error: " + result.error();
  }
  return "missing";
}

TEST(AppContext, CarriesIdentityWindowsAssetsAndScript) {
  const platform::AppContext app = app_context();
  EXPECT_EQ(app.identifier, application_identifier);
  EXPECT_EQ(app.product_name, "Pelora Cloud");
  EXPECT_EQ(app.version, "1.6.1");
  ASSERT_EQ(app.windows.size(), 1u);
  EXPECT_EQ(app.windows[0].label, "main");
  ASSERT_TRUE(app.assets);
  EXPECT_TRUE(app.assets->get_asset("/logo.png").has_value());
  ASSERT_EQ(app.page_api_scripts.size(), 1u);
  EXPECT_FALSE(app.default_window_icon.has_value());
}

TEST(AppContext, ApplicationModuleReportsThisProgram) {
  const platform::AppContext app = app_context();
  // The answers are JSON text, hence the quotes around each string.
  EXPECT_EQ(answer(app, "builtin:appinfo|name"), "\"Pelora Cloud\"");
  EXPECT_EQ(answer(app, "builtin:appinfo|version"), "\"1.6.1\"");
  EXPECT_EQ(answer(app, "builtin:appinfo|identifier"), "\"com.peloracloud.desktop\"");
  EXPECT_EQ(answer(app, "builtin:appinfo|installer_kind"), "\"nsis\"");
  // The marker's byte length is pinned on its own, apart from the kind the module reports.
  EXPECT_EQ(installer_kind_marker().size(), 27u);
}

TEST(AppContext, AccessCheckAdmitsTheVendorInMainOnly) {
  const platform::AppContext app = app_context();
  ASSERT_TRUE(app.access_check);
  // Only the window label and the page address vary. seniat_lookup is admitted only for a www
  // vendor page in main.
  const auto allowed = [&](std::string window, std::string url) {
    const platform::Caller caller{
        std::move(window), "main",
        platform::CallerOrigin{platform::CallerOrigin::Kind::remote, std::move(url)}, true};
    return app.access_check(platform::AccessRequest{"seniat_lookup", caller});
  };
  EXPECT_TRUE(allowed("main", std::string(vendor_www_origin) + "/app"));
  EXPECT_FALSE(allowed("seniat", std::string(vendor_www_origin) + "/app"));
  EXPECT_FALSE(allowed("main", "https://example.com/app"));
}

}  // namespace
}  // namespace pelora::config
