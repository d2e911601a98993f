#include "platform/gtk/main_tasks.h"

#include <utility>

#include "platform/gtk/main_thread.h"

namespace pelora::platform::gtk {

void MainTasks::post(std::function<void()> task) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(waiting_->mutex);
    // The task is destroyed on return, outside the lock: what it holds may
    // wake whoever waits for it.
    if (waiting_->closed) return;
    id = waiting_->next++;
    waiting_->tasks.emplace(id, std::move(task));
  }
  post_to_main([waiting = waiting_, id] {
    std::function<void()> task;
    {
      std::lock_guard lock(waiting->mutex);
      auto found = waiting->tasks.find(id);
      if (found == waiting->tasks.end()) return;
      task = std::move(found->second);
      waiting->tasks.erase(found);
    }
    task();
  });
}

void MainTasks::close() {
  std::map<std::uint64_t, std::function<void()>> dropped;
  {
    std::lock_guard lock(waiting_->mutex);
    waiting_->closed = true;
    dropped.swap(waiting_->tasks);
  }
  // Destroyed here, outside the lock, as in post().
}

}  // namespace pelora::platform::gtk
