// The navigation filter decides every navigation of its web view.

#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"
#include "platform/gtk/main_thread.h"

namespace pelora::test {
namespace {

using platform::NavigationDecision;

TEST(NavigationFilter, CancelledNavigationLeavesThePageAndAllowedOneProceeds) {
  const std::string report_location = "await pelora.invoke('report', location.href);";
  TestApp test({{"/index.html", page(report_location)},
                {"/blocked.html", page(report_location)},
                {"/allowed.html", page(report_location)}});
  std::vector<std::string> decided;
  std::string location_after_cancel;
  platform::WebViewOptions options;
  options.navigation_filter = [&](const platform::Url& url) {
    decided.push_back(url.href);
    if (url.path != "/blocked.html") return NavigationDecision::allow;
    // Asked only after the decision went out: the page must still be there.
    platform::gtk::post_to_main([&] {
      evaluate(find_web_view("main"), "location.href", [&](std::string href) {
        location_after_cancel = href;
        evaluate(find_web_view("main"), "location.href = 'allowed.html'; 1", [](std::string) {});
      });
    });
    return NavigationDecision::cancel;
  };
  test.context.windows.front().create_at_start = false;
  test.setup = [&](App& app) -> platform::Result<void> {
    auto created = app.create_window(test_window(), std::move(options));
    if (!created) return std::move(created).take_error();
    return platform::success();
  };
  test.done_when = [](const std::vector<Report>& reports) {
    if (reports.size() == 1) {
      evaluate(find_web_view("main"), "location.href = 'blocked.html'; 1", [](std::string) {});
    }
    return reports.size() == 2;
  };

  ASSERT_EQ(test.run(), 0);
  const std::vector<std::string> expected_decisions = {
      "app://localhost/index.html", "app://localhost/blocked.html", "app://localhost/allowed.html"};
  EXPECT_EQ(decided, expected_decisions);
  EXPECT_EQ(location_after_cancel, "app://localhost/index.html");
  ASSERT_EQ(test.reports.size(), 2u);
  EXPECT_EQ(test.reports[0].text, "\"app://localhost/index.html\"");
  EXPECT_EQ(test.reports[1].text, "\"app://localhost/allowed.html\"");
  const auto requested = test.assets->requested();
  EXPECT_EQ(std::count(requested.begin(), requested.end(), "/blocked.html"), 0);
}

}  // namespace
}  // namespace pelora::test
