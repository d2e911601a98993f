#pragma once
// A toplevel GTK window holding one web view, and the thread-safe handle
// through which the rest of the application reaches it.

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/framework/app.h"

namespace pelora::platform::gtk {

// Creates the toplevel for `spec` around `content` (taken over) and shows it
// as the WindowSpec asks. Main thread.
GtkWindow* create_toplevel(const WindowSpec& spec, GtkWidget* content);

class WindowHandle final : public Window, public std::enable_shared_from_this<WindowHandle> {
 public:
  // `foreground` is the application's current permission to come to the
  // foreground, read on the main thread when the window is focused.
  WindowHandle(std::string label, GtkWindow* window,
               std::shared_ptr<const std::optional<ForegroundPermission>> foreground);

  const std::string& label() const override { return label_; }
  Result<void> set_title(std::string title) override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<void> close() override;
  bool is_open() const override { return open_.load(); }

  // Main thread: the toplevel is being destroyed.
  void mark_closed();
  // Main thread: destroys the toplevel at once, without asking it.
  void destroy();

 private:
  // Runs `operation` on the toplevel: at once on the main thread (where a
  // closed window is reported), else queued for the main thread.
  Result<void> perform(std::function<void(GtkWindow*)> operation);

  std::string label_;
  GtkWindow* window_;  // main thread only; owned by GTK's toplevel list
  std::shared_ptr<const std::optional<ForegroundPermission>> foreground_;
  std::atomic<bool> open_{true};
};

}  // namespace pelora::platform::gtk
