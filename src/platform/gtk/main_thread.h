#pragma once
// The GTK main thread: the one that initialised the toolkit and runs the loop.

#include <functional>

namespace pelora::platform::gtk {

// Records the calling thread as the main thread.
void mark_main_thread();
bool on_main_thread();

// Thread-safe: queues `task` to run on the main thread in the default main
// context, never synchronously, even when called from the main thread.
void post_to_main(std::function<void()> task);

}  // namespace pelora::platform::gtk
