#pragma once
// An App for command tests: windows by label without a toolkit. The test
// plays the main thread and the user: it decides when a requested close is
// carried out and when a closed window's web view (and with it the
// navigation filter) is finally destroyed.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/app.h"

namespace pelora::testing_support {

class FakeApp;

class FakeWindow final : public platform::Window {
 public:
  FakeWindow(FakeApp& app, platform::WindowSpec spec, platform::WebViewOptions options)
      : app_(app), spec_(std::move(spec)), options_(std::move(options)) {}

  const std::string& label() const override { return spec_.label; }
  platform::Result<void> set_title(std::string) override { return platform::success(); }
  platform::Result<void> unminimize() override { return platform::success(); }
  platform::Result<void> set_focus() override { return platform::success(); }
  platform::Result<void> close() override;
  bool is_open() const override { return open_.load(); }

  const platform::WindowSpec& spec() const { return spec_; }
  const platform::WebViewOptions& options() const { return options_; }
  int close_requests() const { return close_requests_.load(); }

  // The filter's answer for `address`, as the framework would ask it on a
  // navigation; cancel once the view is gone. What the filter asks of the top
  // document is answered right after it decides.
  platform::NavigationDecision navigate(const std::string& address);

  // What the top document gives every script the filter has it read: the
  // text, or nothing (the default).
  void shows(std::optional<std::string> text);
  // The scripts the filter had the top document read, in order.
  std::vector<std::string> reads() const;

  // The view, and the filter with it, is destroyed.
  void destroy_view();

  // The next close request runs `instead` and leaves the window as it is.
  void on_next_close(std::function<void()> instead);

 private:
  friend class FakeApp;
  FakeApp& app_;
  platform::WindowSpec spec_;
  mutable std::mutex view_mutex_;
  platform::WebViewOptions options_;
  std::function<void()> instead_of_close_;
  std::optional<std::string> shown_;
  std::vector<std::string> reads_;
  std::atomic<bool> open_{true};
  std::atomic<int> close_requests_{0};
};

class FakeApp final : public platform::App {
 public:
  FakeApp() = default;
  // Calls through handles end first, as the real application's do.
  ~FakeApp() override { lifetime_.end(); }

  enum class OnClose {
    // The window and its view go at once, as after a quick main thread.
    destroy_now,
    // The label is freed at once, but the window still looks open and its
    // view lives on until the test calls finish_closing.
    free_label_only,
    // The close request is lost; the window stays.
    ignore,
  };
  OnClose on_close = OnClose::destroy_now;
  // When set, the next window build fails with this text.
  std::string failing_build;

  void run_on_main(std::function<void()> task) override { task(); }
  platform::AppHandle handle() override { return lifetime_.handle(); }
  void request_exit(int) override {}
  std::shared_ptr<platform::Window> window(std::string_view label) override;
  platform::Result<std::shared_ptr<platform::Window>> create_window(
      const platform::WindowSpec& spec, platform::WebViewOptions options) override;

  // The user closes the window (title-bar button).
  void user_closes(FakeWindow& window);
  // A window whose label went with free_label_only is now closed for good.
  void finish_closing(FakeWindow& window);

  std::vector<std::shared_ptr<FakeWindow>> built();
  int window_lookups() const { return window_lookups_.load(); }
  // Waits (bounded) until `count` windows have been built.
  bool wait_for_builds(std::size_t count);

 private:
  friend class FakeWindow;
  void release_label(FakeWindow& window);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> by_label_;
  std::vector<std::shared_ptr<FakeWindow>> built_;
  std::atomic<int> window_lookups_{0};
  platform::AppLifetime lifetime_{*this};
};

}  // namespace pelora::testing_support
