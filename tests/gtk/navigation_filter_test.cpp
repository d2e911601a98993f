// The navigation filter decides every navigation of its web view.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "harness.h"
#include "platform/gtk/main_thread.h"

namespace pelora::test {
namespace {

using platform::NavigationDecision;

// Checks that the filter is asked about each navigation in order, that a cancelled one keeps the
// current page and never fetches its asset, and that a later allowed one loads.
TEST(NavigationFilter, CancelledNavigationLeavesThePageAndAllowedOneProceeds) {
  const std::string report_location = "await pelora.invoke('report', location.href);";
  TestApp test({{"/index.html", page(report_location)},
                {"/blocked.html", page(report_location)},
                {"/allowed.html", page(report_location)}});
  std::vector<std::string> decided;
  std::string location_after_cancel;
  platform::WebViewOptions options;
  options.navigation_filter = [&](const platform::Navigation& navigation) {
    decided.push_back(navigation.url.href);
    if (navigation.url.path != "/blocked.html") return NavigationDecision::allow;
    // Asked only after the decision went out: the page must still be there.
    platform::gtk::post_to_main([&] {
      evaluate(find_web_view("main"), "location.href", [&](std::string href) {
        location_after_cancel = href;
        // The script ends with 1 so its value is a plain number, which the empty callback drops.
        evaluate(find_web_view("main"), "location.href = 'allowed.html'; 1", [](std::string) {});
      });
    });
    return NavigationDecision::cancel;
  };
  test.make_main_in_setup(std::move(options));
  test.done_when = [](const std::vector<Report>& reports) {
    if (reports.size() == 1) {
      // After the first report, from index.html, the page is sent to the blocked address; the run
      // ends at the second report, from allowed.html.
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
  // A request count of zero shows that the cancellation came before any load of blocked.html.
  EXPECT_EQ(std::count(requested.begin(), requested.end(), "/blocked.html"), 0);
}

// Checks that top-document reads run apart from the page's own script world: they see the real
// title and no window.mark, return non-ASCII text and NUL as UTF-8 bytes, and give nullopt for
// numbers, null and thrown errors.
TEST(NavigationFilter, ReadsTheTopDocumentInAScriptWorldOfItsOwn) {
  // The page dresses its document and globals up; a frame goes to the
  // address that the filter answers by reading the top document.
  const std::string top =
      "<!doctype html><title>top</title><body><script>window.mark = 'page';"
      "Object.defineProperty(document, 'title', {get() { return 'dressed'; }});</script>"
      "<iframe src=\"frame.html\"></iframe></body>";
  const std::string frame =
      "<!doctype html><title>frame</title><script>location.href = 'read.html';</script>";
  TestApp test({{"/index.html", top}, {"/frame.html", frame}});
  const std::map<std::string, std::optional<std::string>> expected = {
      {"document.title + ' ' + typeof window.mark + ' ' + location.pathname",
       "top undefined /index.html"},
      {"'\u00e1\u00a0' + String.fromCharCode(0) + 'z'", std::string("\xC3\xA1\xC2\xA0\0z", 6)},
      {"42", std::nullopt},
      {"null", std::nullopt},
      {"(function(){ throw new Error('no'); })()", std::nullopt},
  };
  std::map<std::string, std::vector<std::optional<std::string>>> answered;
  std::size_t answers = 0;
  App* running = nullptr;
  platform::WebViewOptions options;
  options.navigation_filter = [&](const platform::Navigation& navigation) {
    if (navigation.url.path != "/read.html") return NavigationDecision::allow;
    for (const auto& [script, value] : expected) {
      // script is captured by copy because the callback may run after this loop iteration has
      // ended.
      navigation.top_document.read(script, [&, script](std::optional<std::string> text) {
        answered[script].push_back(std::move(text));
        // The run ends once all five reads have answered.
        if (++answers == expected.size()) running->request_exit(0);
      });
    }
    return NavigationDecision::cancel;
  };
  test.make_main_in_setup(std::move(options), [&](App& app) { running = &app; });

  ASSERT_EQ(test.run(), 0);
  for (const auto& [script, value] : expected) {
    SCOPED_TRACE(script);
    // Each script must be answered exactly once, with its expected value.
    EXPECT_EQ(answered[script], std::vector<std::optional<std::string>>{value});
  }
}

// Checks that a read whose view is destroyed while the script is still busy is answered exactly
// once, with nullopt.
TEST(NavigationFilter, AReadWhoseViewGoesIsAnsweredOnceWithNothing) {
  TestApp test({{"/index.html", page("location.href = 'read.html';")}});
  std::vector<std::optional<std::string>> answered;
  App* running = nullptr;
  platform::WebViewOptions options;
  options.navigation_filter = [&](const platform::Navigation& navigation) {
    if (navigation.url.path != "/read.html") return NavigationDecision::allow;
    // The script is still running when its window is destroyed.
    navigation.top_document.read(
        "(function(){ var end = Date.now() + 3000; while (Date.now() < end) {} return 'late'; })()",
        [&](std::optional<std::string> text) {
          answered.push_back(std::move(text));
          running->request_exit(0);
        });
    // The close is posted, so it happens after the filter returns and while the three-second
    // script is still running.
    platform::gtk::post_to_main([&running] { (void)running->window("main")->close(); });
    return NavigationDecision::cancel;
  };
  // Another window keeps the run going once "main" has gone.
  test.context.windows.push_back(test_window("keeper"));
  test.make_main_in_setup(std::move(options), [&](App& app) { running = &app; });

  ASSERT_EQ(test.run(), 0);
  // Exactly one answer, and it is empty: the late 'late' result never arrives.
  EXPECT_EQ(answered, std::vector<std::optional<std::string>>{std::nullopt});
}

}  // namespace
}  // namespace pelora::test
