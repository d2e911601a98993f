/*
 * Builds GTK toplevels from window specs and implements the handle through which any thread acts
 * on one. create_toplevel configures a toplevel around a content widget and shows it only when the
 * spec asks. Each WindowHandle operation goes through perform, which runs it at once on the main
 * thread or posts it there, holding only a weak reference so that a handle gone by then is
 * skipped. mark_closed clears the toplevel pointer when GTK destroys the window, so later
 * operations find it closed.
 */
#include "platform/gtk/gtk_window.h"

#include <cmath>

#include "platform/gtk/main_thread.h"
#include "platform/gtk/present_window.h"

namespace pelora::platform::gtk {
namespace {

// Rounds to the nearest integer, halves away from zero: 799.5 gives 800, 799.4 gives 799.
int logical_pixels(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

GtkWindow* create_toplevel(const WindowSpec& spec, GtkWidget* content) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // The widget name carries the label, so the window can be told apart in
  // style sheets and by tools that walk the toplevels.
  gtk_widget_set_name(GTK_WIDGET(window), spec.label.c_str());
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, logical_pixels(spec.width), logical_pixels(spec.height));
  // Hints are set only when one minimum is given; the missing one becomes 0, so a min_width of 300
  // alone gives 300 by 0.
  if (spec.min_width || spec.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = logical_pixels(spec.min_width.value_or(0));
    geometry.min_height = logical_pixels(spec.min_height.value_or(0));
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_keep_above(window, spec.always_on_top);
  if (spec.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (spec.maximized) gtk_window_maximize(window);
  gtk_window_set_focus_on_map(window, spec.focused);

  gtk_container_add(GTK_CONTAINER(window), content);
  gtk_widget_show(content);
  // The content is shown regardless, so a hidden window is fully built and only needs itself shown
  // later.
  if (spec.visible) {
    gtk_widget_show(GTK_WIDGET(window));
    if (spec.focused) gtk_window_present(window);
  }
  return window;
}

WindowHandle::WindowHandle(std::string label, GtkWindow* window,
                           std::shared_ptr<const std::optional<ForegroundPermission>> foreground)
    : label_(std::move(label)), window_(window), foreground_(std::move(foreground)) {}

void WindowHandle::mark_closed() {
  open_ = false;
  // With window_ null, perform on the main thread reports the window closed and already queued
  // operations do nothing; open_ is atomic so other threads can read is_open.
  window_ = nullptr;
}

void WindowHandle::destroy() {
  // A no-op after mark_closed, because window_ is then null.
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

Result<void> WindowHandle::perform(std::function<void(GtkWindow*)> operation) {
  // Off the main thread success is returned before the operation runs; if the window closes or the
  // handle is released first, the operation is silently dropped.
  if (on_main_thread()) {
    if (!window_) return make_error("window " + label_ + " is closed");
    operation(window_);
    return success();
  }
  post_to_main([weak = weak_from_this(), operation = std::move(operation)] {
    auto self = weak.lock();
    if (self && self->window_) operation(self->window_);
  });
  return success();
}

Result<void> WindowHandle::set_title(std::string title) {
  return perform(
      [title = std::move(title)](GtkWindow* w) { gtk_window_set_title(w, title.c_str()); });
}

Result<void> WindowHandle::unminimize() {
  return perform([](GtkWindow* w) { gtk_window_deiconify(w); });
}

Result<void> WindowHandle::set_focus() {
  return perform([foreground = foreground_](GtkWindow* w) {
    // Passes the permission only when the shared optional holds one, else nullptr.
    present_window(w, foreground && *foreground ? &**foreground : nullptr);
  });
}

Result<void> WindowHandle::close() {
  return perform([](GtkWindow* w) { gtk_window_close(w); });
}

}  // namespace pelora::platform::gtk
