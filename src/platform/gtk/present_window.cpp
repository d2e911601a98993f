#include "platform/gtk/present_window.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <string>

namespace pelora::platform::gtk {
namespace {

// Desktops commonly give a started program one token and name it after their
// protocol; either serves where the other is missing.
const std::string& preferred(const std::string& first, const std::string& second) {
  return first.empty() ? second : first;
}

#ifdef GDK_WINDOWING_X11
void present_on_x11(GtkWindow* window, const ForegroundPermission& permission) {
  const std::string& startup_id = preferred(permission.startup_id, permission.activation_token);
  // Marks the window as the answer to that start, so the window manager ties
  // it to the user's action and ends the start's busy feedback; an id that
  // carries "_TIME<n>" also sets the window's user time.
  if (!startup_id.empty()) gtk_window_set_startup_id(window, startup_id.c_str());
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (permission.user_time != 0 && surface != nullptr && GDK_IS_X11_WINDOW(surface)) {
    gdk_x11_window_set_user_time(surface, permission.user_time);
  }
  gtk_window_present_with_time(window, permission.user_time);
}
#endif

#ifdef GDK_WINDOWING_WAYLAND
void present_on_wayland(GtkWindow* window, GdkDisplay* display,
                        const ForegroundPermission& permission) {
  const std::string& token = preferred(permission.activation_token, permission.startup_id);
  // The display spends the token on the next focus request made without a
  // time of its own.
  if (!token.empty()) gdk_wayland_display_set_startup_notification_id(display, token.c_str());
  gtk_window_present_with_time(window, GDK_CURRENT_TIME);
}
#endif

}  // namespace

void present_window(GtkWindow* window, const ForegroundPermission* permission) {
  if (permission == nullptr) {
    gtk_window_present(window);
    return;
  }
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    present_on_x11(window, *permission);
    return;
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    present_on_wayland(window, display, *permission);
    return;
  }
#endif
  (void)display;
  gtk_window_present_with_time(window, permission->user_time);
}

}  // namespace pelora::platform::gtk
