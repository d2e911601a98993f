/*
 * Records which thread is the main one and queues tasks on GLib's default main context, one idle
 * source per task.
 */
#include "platform/gtk/main_thread.h"

#include <glib.h>

#include <atomic>
#include <memory>
#include <thread>

namespace pelora::platform::gtk {
namespace {

// A default id matches no thread, so on_main_thread is false until mark_main_thread runs.
std::atomic<std::thread::id> main_thread_id{};

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { std::unique_ptr<Task>(static_cast<Task*>(data)); }

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> task) {
  auto owned = std::make_unique<Task>(std::move(task));
  // The source owns the heap task; delete_task frees it after it runs or if the source is removed
  // unrun.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, owned.release(), delete_task);
}

}  // namespace pelora::platform::gtk
