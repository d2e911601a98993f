/*
 * Stands in for the application's windows so command tests can drive them by hand. FakeApp keeps a
 * label map, which decides what window() finds and which labels are free, and a list of every
 * window ever built, which lives on after labels are freed. A FakeWindow's close() follows
 * FakeApp::on_close, or runs a callback set with on_next_close. navigate() runs the window's
 * navigation filter and answers the top-document reads it queued. Each window's own mutex guards
 * its view state, and callbacks and filter destruction run after that lock is released.
 */
#include "fake_app.h"

#include <chrono>

#include "platform/url/url.h"

namespace pelora::testing_support {

platform::Result<void> FakeWindow::close() {
  // Counted even when the window is already closed or the request is replaced.
  ++close_requests_;
  std::function<void()> instead;
  {
    std::lock_guard lock(view_mutex_);
    // Taken under the lock and cleared, so a callback serves a single request; it runs outside the
    // lock.
    instead = std::exchange(instead_of_close_, nullptr);
  }
  if (instead) {
    // It may end the application, and this window's link to it with it.
    instead();
    return platform::success();
  }
  // The callback is checked first, so a pending one runs even on a closed window.
  if (!open_) return platform::make_error("window " + spec_.label + " is closed");
  switch (app_.on_close) {
    case FakeApp::OnClose::destroy_now:
      app_.user_closes(*this);
      break;
    case FakeApp::OnClose::free_label_only:
      app_.release_label(*this);
      break;
    case FakeApp::OnClose::ignore:
      break;
  }
  return platform::success();
}

namespace {

// Keeps what the filter asks, to be answered once it has decided.
class AskedTopDocument final : public platform::TopDocument {
 public:
  struct Read {
    std::string script;
    std::function<void(std::optional<std::string>)> done;
  };
  void read(std::string script, std::function<void(std::optional<std::string>)> done) override {
    asked.push_back({std::move(script), std::move(done)});
  }
  std::vector<Read> asked;
};

}  // namespace

platform::NavigationDecision FakeWindow::navigate(const std::string& address) {
  AskedTopDocument top;
  platform::NavigationDecision decision = platform::NavigationDecision::cancel;
  std::optional<std::string> shown;
  {
    std::lock_guard lock(view_mutex_);
    const auto url = platform::parse_url(address);
    // An unparsable address or a destroyed view leaves the default cancel.
    if (!url || !options_.navigation_filter) return decision;
    decision = options_.navigation_filter(platform::Navigation{*url, top});
    // Copied under the same lock, so every read of this navigation gets the same text.
    shown = shown_;
    for (const auto& read : top.asked) reads_.push_back(read.script);
  }
  // Answered after the lock is released, so a callback may call back into this window without
  // deadlocking.
  for (auto& read : top.asked) read.done(shown);
  return decision;
}

void FakeWindow::shows(std::optional<std::string> text) {
  std::lock_guard lock(view_mutex_);
  shown_ = std::move(text);
}

std::vector<std::string> FakeWindow::reads() const {
  std::lock_guard lock(view_mutex_);
  return reads_;
}

void FakeWindow::on_next_close(std::function<void()> instead) {
  std::lock_guard lock(view_mutex_);
  instead_of_close_ = std::move(instead);
}

void FakeWindow::destroy_view() {
  platform::NavigationFilter filter;
  {
    std::lock_guard lock(view_mutex_);
    // The filter is moved out under the lock and reset to null, since a moved-from std::function
    // is left unspecified.
    filter = std::move(options_.navigation_filter);
    options_.navigation_filter = nullptr;
  }
  // Destroyed outside the lock, so its destructor may call back into the window.
  filter = nullptr;
}

std::shared_ptr<platform::Window> FakeApp::window(std::string_view label) {
  ++window_lookups_;
  std::lock_guard lock(mutex_);
  auto found = by_label_.find(label);
  return found == by_label_.end() ? nullptr : found->second;
}

platform::Result<std::shared_ptr<platform::Window>> FakeApp::create_window(
    const platform::WindowSpec& spec, platform::WebViewOptions options) {
  std::lock_guard lock(mutex_);
  // exchange clears the text, so exactly one build fails.
  if (!failing_build.empty()) return platform::make_error(std::exchange(failing_build, {}));
  if (by_label_.count(spec.label) != 0) {
    return platform::make_error("the label " + spec.label + " is in use");
  }
  auto window = std::make_shared<FakeWindow>(*this, spec, std::move(options));
  by_label_.emplace(spec.label, window);
  built_.push_back(window);
  changed_.notify_all();
  // built_ keeps the window after its label is released, so built() indexes stay stable.
  return std::shared_ptr<platform::Window>(window);
}

void FakeApp::release_label(FakeWindow& window) {
  std::lock_guard lock(mutex_);
  auto found = by_label_.find(window.label());
  // A newer window may have taken the label after free_label_only; only this window's own entry is
  // removed.
  if (found != by_label_.end() && found->second.get() == &window) by_label_.erase(found);
}

void FakeApp::user_closes(FakeWindow& window) {
  release_label(window);
  finish_closing(window);
}

void FakeApp::finish_closing(FakeWindow& window) {
  window.open_ = false;
  window.destroy_view();
}

std::vector<std::shared_ptr<FakeWindow>> FakeApp::built() {
  std::lock_guard lock(mutex_);
  return built_;
}

bool FakeApp::wait_for_builds(std::size_t count) {
  std::unique_lock lock(mutex_);
  // Returns false if fewer than count windows exist after 30 seconds.
  return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return built_.size() >= count; });
}

}  // namespace pelora::testing_support
