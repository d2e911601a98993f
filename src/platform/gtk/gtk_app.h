#pragma once
// The running application over GTK: the main loop, the windows by label, the
// shared web context and the command bridge.

#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/app.h"
#include "platform/gtk/command_bridge.h"
#include "platform/gtk/download_guard.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/main_tasks.h"

namespace pelora::platform::gtk {

class WindowHandle;

struct AppParts {
  AppContext context;
  std::string invoke_key;
  CommandHandler handler;
  std::function<Result<void>(App&)> setup;
  std::vector<std::unique_ptr<Plugin>> plugins;
};

class GtkApp final : public RunningApp {
 public:
  // Needs no display; the toolkit is initialised only before start().
  explicit GtkApp(AppParts parts);
  ~GtkApp() override;
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  // Initialises the plug-ins in order, before the display is opened.
  Result<void> initialize_plugins();
  // Sets up the web context. The toolkit must be initialised on the calling
  // thread.
  Result<void> start();

  void run_on_main(std::function<void()> task) override;
  void request_exit(int code) override;
  std::shared_ptr<Window> window(std::string_view label) override;
  Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec,
                                                WebViewOptions options) override;
  void allow_foreground(std::optional<ForegroundPermission> permission) override;
  AppHandle handle() override { return lifetime_.handle(); }
  int run() override;

 private:
  struct LoopUnref {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
  };

  void create_start_windows();
  void on_window_destroyed(const std::string& label);
  void end_loop(int code);
  void close_all_windows();
  // Drops the tasks the loop will not run, closes what is open and shuts the
  // plug-ins down, last first. Once.
  void shut_down();

  // Handles to this application for the commands' calls, which may outlive it.
  AppLifetime lifetime_{*this};
  AppContext context_;
  std::string invoke_key_;
  std::function<Result<void>(App&)> setup_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  size_t initialized_plugins_ = 0;

  GObjectPtr<WebKitWebContext> web_context_;
  std::optional<DownloadGuard> downloads_;
  // Shared with the windows, which read it on the main thread.
  std::shared_ptr<std::optional<ForegroundPermission>> foreground_ =
      std::make_shared<std::optional<ForegroundPermission>>();
  CommandBridge bridge_;
  MainTasks main_tasks_;
  std::unique_ptr<GMainLoop, LoopUnref> loop_;

  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WindowHandle>, std::less<>> windows_;

  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
};

}  // namespace pelora::platform::gtk
