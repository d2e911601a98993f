#pragma once
// A source of the default GLib main context (a descriptor watch or a timer),
// removed when its owner goes. Its callback returns G_SOURCE_CONTINUE: the
// owner, not the callback, decides when the source ends.

#include <glib-unix.h>
#include <glib.h>

#include <chrono>
#include <utility>

namespace pelora::platform::posix {

class MainLoopSource {
 public:
  MainLoopSource() = default;
  MainLoopSource(MainLoopSource&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  MainLoopSource& operator=(MainLoopSource&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  MainLoopSource(const MainLoopSource&) = delete;
  MainLoopSource& operator=(const MainLoopSource&) = delete;
  ~MainLoopSource() { reset(); }

  static MainLoopSource watch(int fd, GIOCondition condition, GUnixFDSourceFunc callback,
                              void* data) {
    return MainLoopSource(g_unix_fd_add(fd, condition, callback, data));
  }
  static MainLoopSource every(std::chrono::milliseconds interval, GSourceFunc callback,
                              void* data) {
    return MainLoopSource(g_timeout_add(static_cast<guint>(interval.count()), callback, data));
  }

  explicit operator bool() const { return id_ != 0; }
  void reset() {
    if (id_ != 0) g_source_remove(std::exchange(id_, 0));
  }

 private:
  explicit MainLoopSource(guint id) : id_(id) {}
  guint id_ = 0;
};

}  // namespace pelora::platform::posix
