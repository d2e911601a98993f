/*
 * Checks an RGBA icon's byte count against its dimensions before handing its pixels to GTK as the
 * default window icon.
 */
#include "platform/gtk/window_icon.h"

#include <gtk/gtk.h>

#include "platform/gtk/glib_ptr.h"

namespace pelora::platform::gtk {

Result<void> set_default_window_icon(const AppContext::Icon& icon) {
  // Computed in 64 bits so large dimensions cannot wrap; a 256x256 icon needs 256*256*4 = 262144
  // bytes.
  const std::uint64_t expected = std::uint64_t{icon.width} * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected) {
    return make_error("the default window icon has " + std::to_string(icon.rgba.size()) +
                      " bytes for " + std::to_string(icon.width) + "x" +
                      std::to_string(icon.height) + " RGBA pixels");
  }
  GBytesPtr pixels(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  // Eight bits per channel with alpha, and rows packed back to back, so each row is width*4 bytes.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
      pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  gtk_window_set_default_icon(pixbuf.get());
  return success();
}

}  // namespace pelora::platform::gtk
