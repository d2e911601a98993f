// The application's life: plug-ins, start windows, set-up, the main thread,
// and how the run ends.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "../support/own_process.h"
#include "harness.h"

namespace pelora::test {
namespace {

using platform::Result;

// Appends one line to the shared log for each initialize and shutdown, so a test can check their
// order. The log is held by reference, so the vector must outlive the plugin. With fail set,
// initialize returns the error "nope".
class RecordingPlugin final : public platform::Plugin {
 public:
  RecordingPlugin(std::string name, std::vector<std::string>& log, bool fail = false)
      : name_(std::move(name)), log_(log), fail_(fail) {}
  std::string_view name() const override { return name_; }
  Result<void> initialize(App& app) override {
    // Records whether the "main" start window already existed when the plugin was initialised.
    log_.push_back("init " + name_ + (app.window("main") ? " with window" : " before windows"));
    if (fail_) return platform::make_error("nope");
    return platform::success();
  }
  void shutdown() override { log_.push_back("shutdown " + name_); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool fail_;
};

// Plugins initialise in the order they were added, all before any start window exists, and they
// shut down in the reverse order. Setup runs after the start windows open, so it sees "main" but
// not "later". The exit code passed to request_exit becomes the value that run returns.
TEST(AppLifecycle, PluginsComeFirstThenStartWindowsThenSetup) {
  std::vector<std::string> log;
  TestApp test({{"/index.html", page("")}});
  platform::WindowSpec later = test_window("later");
  // Leaving this window out of the start windows is why setup logs "later missing".
  later.create_at_start = false;
  test.context.windows.push_back(later);
  test.plugins.push_back(std::make_unique<RecordingPlugin>("first", log));
  test.plugins.push_back(std::make_unique<RecordingPlugin>("second", log));
  test.setup = [&](App& app) -> Result<void> {
    auto main = app.window("main");
    log.push_back(std::string("setup, main ") + (main && main->is_open() ? "open" : "missing") +
                  ", later " + (app.window("later") ? "exists" : "missing"));
    app.request_exit(5);
    return platform::success();
  };
  EXPECT_EQ(test.run(), 5);
  const std::vector<std::string> expected = {
      "init first before windows", "init second before windows", "setup, main open, later missing",
      "shutdown second", "shutdown first"};
  EXPECT_EQ(log, expected);
}

// Builds through AppBuilder directly, so the failure shows up as the build's own error, prefixed
// with "plugin " and the plugin's name. The third plugin is never initialised. Only "first" is
// shut down: the failing plugin gets no shutdown.
TEST(AppLifecycle, AFailingPluginFailsTheBuildAndLaterOnesNeverRun) {
  std::vector<std::string> log;
  TestApp test({{"/index.html", page("")}});
  test.plugins.push_back(std::make_unique<RecordingPlugin>("first", log));
  test.plugins.push_back(std::make_unique<RecordingPlugin>("second", log, true));
  test.plugins.push_back(std::make_unique<RecordingPlugin>("third", log));
  platform::AppBuilder builder;
  // Moving the plugins into the builder leaves test.plugins holding empty pointers.
  for (auto& plugin : test.plugins) builder.plugin(std::move(plugin));
  auto built = builder.build(std::move(test.context));
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "plugin second: nope");
  // What was initialised is shut down again with the discarded application.
  const std::vector<std::string> expected = {"init first before windows",
                                             "init second before windows", "shutdown first"};
  EXPECT_EQ(log, expected);
}

// The start window already holds "main". Labels are compared case-sensitively, so the second
// "other" is refused while "Other" is created.
TEST(AppLifecycle, ALabelInUseIsRefusedWithADescription) {
  TestApp test({{"/index.html", page("")}});
  std::vector<std::string> outcomes;
  test.setup = [&](App& app) -> Result<void> {
    for (const char* label : {"main", "other", "other", "Other"}) {
      auto created = app.create_window(test_window(label), {});
      outcomes.push_back(std::string(label) + ": " + (created ? "created" : created.error()));
    }
    app.request_exit(0);
    return platform::success();
  };
  EXPECT_EQ(test.run(), 0);
  const std::vector<std::string> expected = {
      "main: a window with the label main already exists", "other: created",
      "other: a window with the label other already exists", "Other: created"};
  EXPECT_EQ(outcomes, expected);
}

// Tasks posted from a worker thread run on the thread that called run, in the order they were
// posted. The worker is declared outside setup so it can be joined once run has returned.
TEST(AppLifecycle, OtherThreadsReachTheMainThreadAndEndTheRun) {
  TestApp test({{"/index.html", page("")}});
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::string> log;
  std::thread worker;
  test.setup = [&](App& app) -> Result<void> {
    worker = std::thread([&app, &log, main_thread] {
      app.run_on_main([&log, main_thread] {
        log.push_back(std::this_thread::get_id() == main_thread ? "first on main"
                                                                : "first elsewhere");
      });
      app.run_on_main([&app, &log, main_thread] {
        log.push_back(std::this_thread::get_id() == main_thread ? "second on main"
                                                                : "second elsewhere");
        // Requesting the exit from yet another thread shows that request_exit is accepted off the
        // main thread; its code, 7, is what run returns.
        std::thread([&app] { app.request_exit(7); }).detach();
      });
    });
    return platform::success();
  };
  EXPECT_EQ(test.run(), 7);
  worker.join();
  const std::vector<std::string> expected = {"first on main", "second on main"};
  EXPECT_EQ(log, expected);
}

// A task the loop will never run must be destroyed, releasing what it captured, rather than kept.
// Each task holds a shared_ptr copy, and a weak_ptr watches whether that copy is still alive.
TEST(AppLifecycle, TasksTheEndedLoopWillNotRunAreDroppedNotKept) {
  TestApp test({{"/index.html", page("")}});
  std::vector<std::string> log;
  // Whoever waits for a task learns that it will never run when the task,
  // and what it holds, is gone.
  auto held_by_last_turn = std::make_shared<int>(0);
  const std::weak_ptr<int> last_turn = held_by_last_turn;
  test.setup = [&](App& app) -> Result<void> {
    // Asked for in the loop's last turn: the loop ends before it comes round.
    app.run_on_main([&log, held_by_last_turn] { log.push_back("last turn's task ran"); });
    app.request_exit(0);
    return platform::success();
  };
  EXPECT_EQ(test.run(), 0);
  // Once the local owner is released, the int lives on only if the application still stores the
  // task.
  held_by_last_turn.reset();
  EXPECT_TRUE(last_turn.expired()) << "a task the loop never ran is still kept";

  // Once the run is over, a task is dropped as it is posted.
  auto held_after_run = std::make_shared<int>(0);
  const std::weak_ptr<int> after_run = held_after_run;
  // test.app() still reaches the application after run has returned, so this checks that a post
  // after the run is dropped at once.
  test.app().run_on_main([&log, held_after_run] { log.push_back("task after the run ran"); });
  held_after_run.reset();
  EXPECT_TRUE(after_run.expired()) << "a task posted after the run is still kept";
  EXPECT_TRUE(log.empty());
}

// Both windows are closed from another thread. Run returns 0 once the last one is gone. Each
// on_destroyed callback checks that its navigation filter's token has already been released and
// that its label is no longer listed. The log is sorted so the check does not depend on which
// window is destroyed first.
TEST(AppLifecycle, ClosingTheLastWindowEndsWithZeroAfterReleasingItsWebView) {
  TestApp test({{"/index.html", page("")}});
  // The default start window is not created, so the two windows made in setup are the only ones
  // open.
  test.context.windows.front().create_at_start = false;
  std::vector<std::string> log;
  std::shared_ptr<platform::Window> first, second;
  std::thread closer;
  test.setup = [&](App& app) -> Result<void> {
    for (const char* label : {"first", "second"}) {
      auto token = std::make_shared<int>(0);
      std::weak_ptr<int> watch = token;
      platform::WebViewOptions options;
      // The filter owns the token; it must be gone by the time the view is.
      options.navigation_filter = [token](const platform::Navigation&) {
        return platform::NavigationDecision::allow;
      };
      // The suffixes appear only if the filter still holds its token or the window is still
      // listed; the expected log has neither.
      options.on_destroyed = [&log, &app, label, watch] {
        log.push_back(std::string(label) + " destroyed" +
                      (watch.expired() ? "" : ", filter alive") +
                      (app.window(label) ? ", still listed" : ""));
      };
      auto created = app.create_window(test_window(label), std::move(options));
      // Returning the creation error from setup ends the run.
      if (!created) return std::move(created).take_error();
      (std::string(label) == "first" ? first : second) = *created;
    }
    // Closing from another thread is queued to the main thread.
    closer = std::thread([&] {
      (void)first->close();
      (void)second->close();
    });
    return platform::success();
  };
  EXPECT_EQ(test.run(), 0);
  closer.join();
  std::sort(log.begin(), log.end());
  const std::vector<std::string> expected = {"first destroyed", "second destroyed"};
  EXPECT_EQ(log, expected);
  // After the run, a closed window reports itself as not open, refuses further calls such as
  // set_title, and can no longer be found by its label.
  EXPECT_FALSE(first->is_open());
  EXPECT_FALSE(second->is_open());
  EXPECT_FALSE(first->set_title("after").ok());
  EXPECT_EQ(test.app().window("first"), nullptr);
}

// The test runs in its own process because the toolkit opens its display only once per process.
// Unsetting DISPLAY makes the build fail with "cannot open the display". The log shows that the
// plugin was initialised before that failure and shut down after it.
TEST(AppLifecycle, PluginsRunBeforeTheDisplayIsOpened) {
  // The toolkit opens its display once per process.
  PELORA_RUN_IN_OWN_PROCESS();
  std::vector<std::string> log;
  TestApp test({{"/index.html", page("")}});
  test.plugins.push_back(std::make_unique<RecordingPlugin>("only", log));
  platform::AppBuilder builder;
  for (auto& plugin : test.plugins) builder.plugin(std::move(plugin));
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::unsetenv("DISPLAY");
  auto built = builder.build(std::move(test.context));
  ::setenv("DISPLAY", display.c_str(), 1);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "cannot open the display");
  const std::vector<std::string> expected = {"init only before windows", "shutdown only"};
  EXPECT_EQ(log, expected);
}

// Closing "main" while "other" is open must not end the run. The loop ends with 0 only after the
// task that closes "other" has run.
TEST(AppLifecycle, ClosingMainWhileAnotherWindowIsOpenLeavesTheApplicationRunning) {
  TestApp test({{"/index.html", page("")}});
  std::vector<std::string> log;
  test.setup = [&](App& app) -> Result<void> {
    auto other = app.create_window(test_window("other"), {});
    if (!other) return std::move(other).take_error();
    auto main = app.window("main");
    // Asked to close as the window manager asks, not destroyed outright.
    (void)main->close();
    // Looks again on each turn of the loop until main has gone.
    auto look = std::make_shared<std::function<void()>>();
    *look = [&app, &log, main, other = *other, look] {
      if (main->is_open()) {
        // Posts a copy of the check again, so it is retried on the next turn of the loop.
        app.run_on_main(*look);
        return;
      }
      log.push_back(std::string("main closed, other ") + (other->is_open() ? "open" : "closed") +
                    ", loop running");
      // Let the loop turn once more before the last window goes.
      app.run_on_main([&log, other] {
        log.push_back("still running");
        (void)other->close();
      });
      *look = nullptr;
    };
    app.run_on_main(*look);
    return platform::success();
  };
  EXPECT_EQ(test.run(), 0);
  const std::vector<std::string> expected = {"main closed, other open, loop running",
                                             "still running"};
  EXPECT_EQ(log, expected);
}

// An error returned from setup makes run return 101.
TEST(AppLifecycle, AFailingSetupEndsTheRun) {
  TestApp test({{"/index.html", page("")}});
  test.setup = [](App&) -> Result<void> { return platform::make_error("cannot set up"); };
  EXPECT_EQ(test.run(), 101);
}

}  // namespace
}  // namespace pelora::test
