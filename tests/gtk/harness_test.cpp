// The harness itself: tests that share a process must not reach into each
// other's runs.

#include "harness.h"

#include <gtest/gtest.h>

namespace pelora::test {
namespace {

TEST(Harness, AWatchdogEndsOnlyTheRunThatStartedIt) {
  {
    TestApp first({{"/index.html", page("await pelora.invoke('report', {});")}});
    first.done_when = [](const std::vector<Report>&) { return true; };
    ASSERT_EQ(first.run(1), 0);
  }
  // The first run's watchdog, had it outlived its run, would fire while this
  // one is still going, into an application that no longer exists.
  TestApp second({{"/index.html", page("")}});
  second.setup = [](App& app) -> platform::Result<void> {
    g_timeout_add(
        3000,
        +[](gpointer data) {
          static_cast<App*>(data)->request_exit(0);
          return G_SOURCE_REMOVE;
        },
        &app);
    return platform::success();
  };
  EXPECT_EQ(second.run(), 0);
}

}  // namespace
}  // namespace pelora::test
