// Initialisation scripts: where they run, and that they run before the
// page's own scripts.

#include <gtest/gtest.h>

#include <map>

#include "harness.h"

namespace pelora::test {
namespace {

// Every frame reports, from its own inline script, what the init scripts
// left behind: so a script that ran late or in the wrong frame shows.
const char kFrameReport[] = R"JS(
  await pelora.invoke('report', {
    frame: window.top === window ? 'top' : 'child',
    mainOnly: window.initMainOnly || null,
    everyFrame: window.initEveryFrame || null,
  });
)JS";

TEST(InitScripts, MainFrameOnlyStaysOutOfFramesAndAllFramesReachesThem) {
  LoopbackHttpServer remote(page(kFrameReport));
  const std::string top = page(kFrameReport, "<iframe src=\"child.html\"></iframe><iframe src=\"" +
                                                 remote.origin() + "/remote.html\"></iframe>");
  TestApp test({{"/index.html", top}, {"/child.html", page(kFrameReport)}});
  platform::WebViewOptions options;
  options.init_scripts = {
      {"window.initMainOnly = location.href;", true},
      {"window.initEveryFrame = location.href;", false},
  };
  test.make_main_in_setup(std::move(options));
  test.done_when = [](const auto& reports) { return reports.size() == 3; };

  ASSERT_EQ(test.run(), 0);
  std::map<std::string, std::string> by_url;
  for (const auto& report : test.reports) by_url[report.caller.origin.url] = report.text;
  const std::string remote_url = remote.origin() + "/remote.html";
  EXPECT_EQ(by_url["app://localhost/index.html"],
            R"({"frame":"top","mainOnly":"app://localhost/index.html",)"
            R"("everyFrame":"app://localhost/index.html"})");
  EXPECT_EQ(by_url["app://localhost/child.html"],
            R"({"frame":"child","mainOnly":null,"everyFrame":"app://localhost/child.html"})");
  EXPECT_EQ(by_url[remote_url],
            R"({"frame":"child","mainOnly":null,"everyFrame":")" + remote_url + R"("})");
}

}  // namespace
}  // namespace pelora::test
