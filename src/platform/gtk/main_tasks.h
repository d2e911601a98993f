#pragma once
// The application's tasks for the main thread. Once the application stops
// running, the tasks still waiting are dropped (destroyed unrun) and so is
// any task posted later: whoever waits for one of them learns that it will
// never run, instead of waiting for a loop that is over.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace pelora::platform::gtk {

class MainTasks {
 public:
  // Thread-safe. Runs `task` on the main thread, in the event loop, unless
  // the tasks are closed first.
  void post(std::function<void()> task);

  // Drops the waiting tasks and every task posted from now on.
  void close();

 private:
  struct Waiting {
    std::mutex mutex;
    bool closed = false;
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::function<void()>> tasks;
  };
  std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
};

}  // namespace pelora::platform::gtk
