// The compiled-in access rules, enforced by the real bridge on real pages: the
// shell's own pages may call in the window "main" only, whatever they call.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/access_authority.h"
#include "config/app_context.h"
#include "config/assets/embedded_asset_table.h"
#include "config/startup_context.h"
#include "harness.h"
#include "main/dispatch_command.h"

namespace pelora::test {
namespace {

// Each window's local page calls a native command and a built-in query and
// reports what it got back under its window's label.
std::string calling_page(const std::string& label) {
  return page(R"JS(
    const out = {};
    for (const command of ['app_version', 'builtin:appinfo|name', 'App_Version']) {
      try { out[command] = {value: await pelora.invoke(command)}; }
      catch (e) { out[command] = {error: e}; }
    }
    await pelora.invoke('report', {label: ')JS" +
              label + R"JS(', out});
  )JS");
}

TEST(AccessRulesInWebViews, LocalPagesCallInMainOnly) {
  auto startup = config::build_startup_context(config::embedded_asset_table());
  ASSERT_TRUE(startup.ok()) << startup.error();
  platform::AppContext shipped = config::make_app_context(std::move(startup).value());

  const std::map<std::string, std::string> pages = {
      {"main", "/main.html"}, {"seniat", "/seniat.html"}, {"Main", "/capital.html"}};
  std::map<std::string, std::string> files;
  for (const auto& [label, path] : pages) files[path] = calling_page(label);
  TestApp test(files);
  test.context.windows.clear();
  for (const auto& [label, path] : pages) {
    test.context.windows.push_back(test_window(label, path.substr(1)));
  }
  test.context.builtin_commands = shipped.builtin_commands;
  // "report" is the harness's own way back; everything else meets the rules.
  test.allow = [rules = shipped.access_check](const platform::AccessRequest& request) {
    return request.command == "report" || rules(request);
  };
  test.commands["app_version"] = [](platform::Invocation& call) {
    ASSERT_TRUE(shell::dispatch_command(call));
  };
  test.done_when = [&](const auto& reports) { return reports.size() == pages.size(); };

  ASSERT_EQ(test.run(), 0);

  std::map<std::string, std::string> by_label;
  for (const Report& report : test.reports) by_label[report.caller.window_label] = report.text;
  EXPECT_EQ(by_label["main"],
            R"({"label":"main","out":{"app_version":{"value":"1.6.1"},)"
            R"("builtin:appinfo|name":{"value":"Pelora Cloud"},)"
            R"("App_Version":{"error":"Command App_Version not allowed by ACL"}}})");
  for (const std::string label : {"seniat", "Main"}) {
    EXPECT_EQ(
        by_label[label],
        R"({"label":")" + label +
            R"(","out":{"app_version":{"error":"Command app_version not allowed by ACL"},)"
            R"("builtin:appinfo|name":{"error":"Command builtin:appinfo|name not allowed by ACL"},)"
            R"("App_Version":{"error":"Command App_Version not allowed by ACL"}}})");
  }
}

}  // namespace
}  // namespace pelora::test
