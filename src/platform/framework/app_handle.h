#pragma once
// A way back to the application for work that may outlive it, such as a
// command's task on a worker thread: the handle reaches the application only
// while it exists, and the application is not destroyed while a use through
// the handle is under way.

#include <memory>
#include <shared_mutex>
#include <utility>

namespace pelora::platform {

class App;

namespace detail {
struct AppPresence {
  std::shared_mutex mutex;
  App* app = nullptr;
};
}  // namespace detail

class AppHandle {
 public:
  // Reaches no application.
  AppHandle() = default;

  // Calls `use(App&)` and returns true while the application exists; once it
  // is gone, returns false without calling it. The application's end waits
  // for `use` to return, so `use` must neither wait for the main thread nor
  // end the application itself.
  template <class F>
  bool with(F&& use) const {
    if (!presence_) return false;
    std::shared_lock lock(presence_->mutex);
    if (presence_->app == nullptr) return false;
    std::forward<F>(use)(*presence_->app);
    return true;
  }

 private:
  friend class AppLifetime;
  explicit AppHandle(std::shared_ptr<detail::AppPresence> presence)
      : presence_(std::move(presence)) {}

  std::shared_ptr<detail::AppPresence> presence_;
};

// Held by an application: hands out handles to it and, when it ends, turns
// every one of them away.
class AppLifetime {
 public:
  explicit AppLifetime(App& app);
  ~AppLifetime();
  AppLifetime(const AppLifetime&) = delete;
  AppLifetime& operator=(const AppLifetime&) = delete;

  AppHandle handle() const { return AppHandle(presence_); }

  // From here on every handle finds the application gone. Waits for the uses
  // under way to return. The application calls it first thing as it is
  // destroyed, before anything of it is torn down.
  void end();

 private:
  std::shared_ptr<detail::AppPresence> presence_;
};

}  // namespace pelora::platform
