// A local page that moves on to a remote one while it is still being parsed
// is on screen, its image included, before the move goes ahead: once it
// does, the engine renders the page it leaves no more.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "harness.h"
#include "platform/gtk/glib_ptr.h"

namespace pelora::test {
namespace {

using platform::gtk::GCharPtr;
using platform::gtk::GErrorPtr;
using platform::gtk::GObjectPtr;

constexpr guint8 kRed = 0x21, kGreen = 0xC4, kBlue = 0x5E;
constexpr int kShownSize = 300;

// A large picture in one colour: small to send, slow to decode, so the
// engine paints the page before the picture is ready.
std::string large_png() {
  GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4000, 4000));
  gdk_pixbuf_fill(picture.get(),
                  (guint32{kRed} << 24) | (guint32{kGreen} << 16) | (guint32{kBlue} << 8) | 0xFF);
  gchar* raw = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  gdk_pixbuf_save_to_buffer(picture.get(), &raw, &size, "png", &error, nullptr);
  GErrorPtr failure(error);
  GCharPtr bytes(raw);
  EXPECT_FALSE(failure) << failure->message;
  return bytes ? std::string(bytes.get(), size) : std::string();
}

// Pixels of the picture's colour that the window shows right now.
int picture_pixels_on_screen(GtkWidget* view) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(view));
  GObjectPtr<GdkPixbuf> shot(gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                        gdk_window_get_height(window)));
  if (!shot) return 0;
  const int channels = gdk_pixbuf_get_n_channels(shot.get());
  const int stride = gdk_pixbuf_get_rowstride(shot.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(shot.get());
  auto near = [](guint8 a, guint8 b) { return (a > b ? a - b : b - a) <= 8; };
  int count = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(shot.get()); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(shot.get()); ++x) {
      const guint8* p = pixels + y * stride + x * channels;
      if (near(p[0], kRed) && near(p[1], kGreen) && near(p[2], kBlue)) ++count;
    }
  }
  return count;
}

struct Watch {
  GtkWidget* view = nullptr;
  App* app = nullptr;
  int starts = 0;
  int shown_when_left = -1;
  std::string landed;
};

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (event == WEBKIT_LOAD_STARTED && ++watch->starts == 2) {
    // The second load is the move away: what the window shows now is what
    // stays until the remote page arrives.
    watch->shown_when_left = picture_pixels_on_screen(GTK_WIDGET(view));
  } else if (event == WEBKIT_LOAD_FINISHED && watch->starts == 2) {
    watch->landed = webkit_web_view_get_uri(view);
    watch->app->request_exit(0);
  }
}

TEST(LocalPageHold, APageThatMovesOnWhileParsedIsShownWithItsImageFirst) {
  LoopbackHttpServer remote("<!doctype html><title>remote</title><p>remote</p>");
  const std::string shown = std::to_string(kShownSize) + "px";
  TestApp test({{"/index.html",
                 "<!doctype html><html><body style=\"margin:0;background:#000\">"
                 "<img src=\"large.png\" alt=\"\" style=\"display:block;width:" +
                     shown + ";height:" + shown + "\"><script>location.replace(\"" +
                     remote.origin() + "/next\");</script></body></html>"},
                {"/large.png", large_png()}});
  Watch watch;
  test.context.windows.front().create_at_start = false;
  test.setup = [&](App& app) -> platform::Result<void> {
    watch.app = &app;
    auto created = app.create_window(test_window(), platform::WebViewOptions{});
    if (!created) return std::move(created).take_error();
    watch.view = GTK_WIDGET(find_web_view("main"));
    g_signal_connect(watch.view, "load-changed", G_CALLBACK(on_load_changed), &watch);
    return platform::success();
  };

  ASSERT_EQ(test.run(), 0);
  EXPECT_EQ(watch.landed, remote.origin() + "/next");
  EXPECT_GE(watch.shown_when_left, kShownSize * kShownSize * 9 / 10)
      << "the page was left before its image was on screen";
}

}  // namespace
}  // namespace pelora::test
