/*
 * Tests setup_main_window and on_second_instance against a fake App whose windows log every
 * request into one shared journal, so a test can check the exact requests and their order across
 * windows. RecordingApp runs main-thread tasks inline, and any window creation is logged and
 * fails, so an unexpected new window would show. A window can be made to fail every request, which
 * shows that the hooks go on regardless of such failures.
 */
#include "main/main_window_hooks.h"

#include <gtest/gtest.h>

#include <map>

namespace pelora::shell {
namespace {

// Records every request in one journal shared by all windows of the app.
class RecordingWindow final : public platform::Window {
 public:
  // Keeps a reference to the app's journal, so the RecordingApp must outlive the window.
  RecordingWindow(std::string label, std::vector<std::string>& journal, bool fail)
      : label_(std::move(label)), journal_(journal), fail_(fail) {}
  const std::string& label() const override { return label_; }
  platform::Result<void> set_title(std::string title) override {
    return record("set_title " + title);
  }
  platform::Result<void> unminimize() override { return record("unminimize"); }
  platform::Result<void> set_focus() override { return record("set_focus"); }
  platform::Result<void> close() override { return record("close"); }
  bool is_open() const override { return true; }

 private:
  // Logs the request before failing, so even a failing window's requests appear in the journal in
  // order.
  platform::Result<void> record(std::string entry) {
    journal_.push_back(label_ + ": " + entry);
    if (fail_) return platform::make_error("the window is gone");
    return platform::success();
  }
  std::string label_;
  std::vector<std::string>& journal_;
  bool fail_;
};

class RecordingApp final : public platform::App {
 public:
  void add_window(const std::string& label, bool failing = false) {
    windows_[label] = std::make_shared<RecordingWindow>(label, journal, failing);
  }
  // Runs the task at once on the caller's thread, so every journal entry is written before the
  // hook returns.
  void run_on_main(std::function<void()> task) override { task(); }
  void request_exit(int code) override { journal.push_back("exit " + std::to_string(code)); }
  // Returns null for an unknown label, which is the case the hooks meet when there is no main
  // window.
  std::shared_ptr<platform::Window> window(std::string_view label) override {
    const auto found = windows_.find(std::string(label));
    return found == windows_.end() ? nullptr : found->second;
  }
  platform::Result<std::shared_ptr<platform::Window>> create_window(
      const platform::WindowSpec&, platform::WebViewOptions) override {
    journal.push_back("create_window");
    // Any attempt to create a window is logged and fails.
    return platform::make_error("not here");
  }

  std::vector<std::string> journal;

 private:
  std::map<std::string, std::shared_ptr<RecordingWindow>> windows_;
};

using Journal = std::vector<std::string>;

TEST(MainWindowHooks, SetupTitlesOnlyTheMainWindowAndAlwaysSucceeds) {
  // The failing pass shows that a failed set_title still leaves setup ok and causes no other
  // request.
  for (const bool failing : {false, true}) {
    RecordingApp app;
    app.add_window("seniat");
    app.add_window("main", failing);
    EXPECT_TRUE(setup_main_window(app).ok());
    EXPECT_EQ(app.journal, (Journal{"main: set_title Pelora Cloud v1.6.1"}));
  }
  // Without a main window, setup sends no request and still succeeds.
  RecordingApp without_main;
  without_main.add_window("seniat");
  EXPECT_TRUE(setup_main_window(without_main).ok());
  EXPECT_TRUE(without_main.journal.empty());
}

TEST(MainWindowHooks, SecondStartUnminimisesThenFocusesMainWhateverItBrings) {
  for (const bool failing : {false, true}) {
    RecordingApp app;
    app.add_window("seniat");
    app.add_window("main", failing);
    // The arguments and working directory are arbitrary; the expected journal shows they change
    // nothing.
    on_second_instance(app, {"/usr/bin/pelora-cloud", "--anything", "C:\\x"}, "/elsewhere");
    // A failed request does not stop the next one, and nothing else happens.
    EXPECT_EQ(app.journal, (Journal{"main: unminimize", "main: set_focus"}));
  }
}

TEST(MainWindowHooks, SecondStartWithoutMainWindowDoesNothing) {
  RecordingApp app;
  app.add_window("seniat");
  on_second_instance(app, {}, "");
  EXPECT_TRUE(app.journal.empty());
}

}  // namespace
}  // namespace pelora::shell
