#include "main/main_window_hooks.h"

#include "config/main_window.h"

namespace pelora::shell {

// Requests to a window are best effort: their failures are ignored everywhere.

platform::Result<void> setup_main_window(platform::App& app) {
  if (auto window = app.window(config::main_window_label)) {
    (void)window->set_title(std::string(main_window_title));
  }
  return platform::success();
}

void on_second_instance(platform::App& app, std::vector<std::string>, std::string) {
  if (auto window = app.window(config::main_window_label)) {
    (void)window->unminimize();
    (void)window->set_focus();
  }
}

}  // namespace pelora::shell
