// Windows are made as their WindowSpec says, and requests reach them from
// any thread.

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "harness.h"
#include "platform/gtk/glib_ptr.h"

namespace pelora::test {
namespace {

using platform::Result;

// Looks up the toplevel whose widget name equals label, keeping the last match. g_list_free frees
// only the list, because the list holds no references to the windows.
GtkWindow* find_toplevel(const std::string& label) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item; item = item->next) {
    if (label == gtk_widget_get_name(GTK_WIDGET(item->data))) found = GTK_WINDOW(item->data);
  }
  g_list_free(toplevels);
  return found;
}

// The window-manager hints GTK set on the mapped X window: the initial
// states it asks for, and the minimum size (WM_NORMAL_HINTS, as longs).
std::vector<GdkAtom> wm_states(GtkWindow* window) {
  GdkAtom actual_type;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  std::vector<GdkAtom> atoms;
  if (gdk_property_get(gtk_widget_get_window(GTK_WIDGET(window)),
                       gdk_atom_intern("_NET_WM_STATE", FALSE), gdk_atom_intern("ATOM", FALSE), 0,
                       64, FALSE, &actual_type, &format, &length, &data)) {
    // owned frees the returned data on every path out of this block.
    std::unique_ptr<guchar, platform::gtk::GFree> owned(data);
    const auto* values = reinterpret_cast<const GdkAtom*>(data);
    // The count divides the returned byte length by the size of a GdkAtom, since the values are
    // read as GdkAtom.
    atoms.assign(values, values + length / static_cast<gint>(sizeof(GdkAtom)));
  }
  return atoms;
}

std::pair<long, long> wm_min_size(GtkWindow* window) {
  GdkAtom actual_type;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  std::pair<long, long> size{-1, -1};
  if (gdk_property_get(gtk_widget_get_window(GTK_WIDGET(window)),
                       gdk_atom_intern("WM_NORMAL_HINTS", FALSE),
                       gdk_atom_intern("WM_SIZE_HINTS", FALSE), 0, 64, FALSE, &actual_type, &format,
                       &length, &data)) {
    // WM_SIZE_HINTS is read as longs: the flags at index 0, and the minimum width and height at 5
    // and 6. Bit 1 << 4 = 16 marks the minimum as set; fewer than seven values, or no such flag,
    // leave {-1, -1}.
    const auto* hints = reinterpret_cast<const long*>(data);
    constexpr long kMinSizeFlag = 1 << 4;
    std::unique_ptr<guchar, platform::gtk::GFree> owned(data);
    if (length >= static_cast<gint>(7 * sizeof(long)) && (hints[0] & kMinSizeFlag)) {
      size = {hints[5], hints[6]};
    }
  }
  return size;
}

// full asks for size limits, maximising, staying on top and centring. bare turns off resizing,
// decorations, showing and focus, and has fractional sizes so the rounding can be checked.
TEST(WindowSettings, WindowsFollowTheirWindowSpec) {
  TestApp test({{"/index.html", page("")}});
  test.context.windows.clear();
  platform::WindowSpec full = test_window("full");
  full.title = "Título completo";
  full.width = 900;
  full.height = 700;
  full.min_width = 400;
  full.min_height = 300;
  full.maximized = true;
  full.always_on_top = true;
  full.center = true;
  platform::WindowSpec bare = test_window("bare");
  bare.title = "bare";
  bare.width = 320.4;
  bare.height = 240.6;
  bare.resizable = false;
  bare.decorations = false;
  bare.visible = false;
  bare.focused = false;
  test.context.windows = {full, bare};
  // 2 x 3 pixels of 4 RGBA bytes make 24 bytes, the size the builder checks.
  test.context.default_window_icon =
      platform::AppContext::Icon{2, 3, std::vector<std::uint8_t>(24, 200)};

  struct Seen {
    std::string title;
    int width = 0, height = 0;
    bool resizable = false, decorated = false, visible = false, focus_on_map = false;
    int position = -1;
  };
  std::map<std::string, Seen> seen;
  std::vector<GdkAtom> full_states;
  std::pair<long, long> full_min{};
  int icon_width = 0;
  // setup reads what GTK was given and ends the run itself; the results are checked after run
  // returns.
  test.setup = [&](App& app) -> Result<void> {
    for (const char* label : {"full", "bare"}) {
      GtkWindow* window = find_toplevel(label);
      if (!window) return platform::make_error(std::string("no toplevel ") + label);
      Seen& s = seen[label];
      s.title = gtk_window_get_title(window);
      // The default size is compared rather than the current one, since a maximised window's
      // current size follows the screen.
      gtk_window_get_default_size(window, &s.width, &s.height);
      s.resizable = gtk_window_get_resizable(window);
      s.decorated = gtk_window_get_decorated(window);
      s.visible = gtk_widget_get_visible(GTK_WIDGET(window));
      s.focus_on_map = gtk_window_get_focus_on_map(window);
      GtkWindowPosition position;
      g_object_get(window, "window-position", &position, nullptr);
      s.position = position;
    }
    full_min = wm_min_size(find_toplevel("full"));
    full_states = wm_states(find_toplevel("full"));
    GList* icons = gtk_window_get_default_icon_list();
    if (icons) icon_width = gdk_pixbuf_get_width(GDK_PIXBUF(icons->data));
    g_list_free(icons);
    app.request_exit(0);
    return platform::success();
  };
  ASSERT_EQ(test.run(), 0);

  EXPECT_EQ(seen["full"].title, "Título completo");
  EXPECT_EQ(seen["full"].width, 900);
  EXPECT_EQ(seen["full"].height, 700);
  EXPECT_TRUE(seen["full"].resizable);
  EXPECT_TRUE(seen["full"].decorated);
  EXPECT_TRUE(seen["full"].visible);
  EXPECT_TRUE(seen["full"].focus_on_map);
  EXPECT_EQ(seen["full"].position, GTK_WIN_POS_CENTER);
  // min_width and min_height reach the window manager as the minimum size hint.
  EXPECT_EQ(full_min, std::make_pair(400L, 300L));
  auto has = [&](const char* state) {
    return std::find(full_states.begin(), full_states.end(), gdk_atom_intern(state, FALSE)) !=
           full_states.end();
  };
  // always_on_top shows up as the ABOVE state, and maximized as both maximised states.
  EXPECT_TRUE(has("_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(has("_NET_WM_STATE_MAXIMIZED_VERT"));
  EXPECT_TRUE(has("_NET_WM_STATE_MAXIMIZED_HORZ"));

  EXPECT_EQ(seen["bare"].title, "bare");
  EXPECT_EQ(seen["bare"].width, 320);
  // 320.4 becomes 320 and 240.6 becomes 241, so sizes are rounded to the nearest pixel.
  EXPECT_EQ(seen["bare"].height, 241);
  EXPECT_FALSE(seen["bare"].resizable);
  EXPECT_FALSE(seen["bare"].decorated);
  EXPECT_FALSE(seen["bare"].visible);
  // focused = false shows up as a window that takes no focus when it is mapped.
  EXPECT_FALSE(seen["bare"].focus_on_map);
  EXPECT_EQ(seen["bare"].position, GTK_WIN_POS_NONE);
  EXPECT_EQ(icon_width, 2);
}

// The worker thread calls the window's methods and posts tasks to the main loop. Each title read
// in a posted task shows that the set_title queued before it has already been applied.
TEST(WindowSettings, RequestsFromOtherThreadsArriveInOrder) {
  TestApp test({{"/index.html", page("")}});
  std::vector<std::string> titles;
  std::thread worker;
  test.setup = [&](App& app) -> Result<void> {
    auto window = app.window("main");
    if (!window) return platform::make_error("no main window");
    worker = std::thread([&app, window, &titles] {
      (void)window->set_title("first");
      app.run_on_main([&titles] { titles.push_back(gtk_window_get_title(find_toplevel("main"))); });
      (void)window->set_title("second");
      (void)window->unminimize();
      (void)window->set_focus();
      app.run_on_main([&app, &titles] {
        titles.push_back(gtk_window_get_title(find_toplevel("main")));
        app.request_exit(0);
      });
    });
    return platform::success();
  };
  ASSERT_EQ(test.run(), 0);
  // Joined only after run, because the worker reaches into app and titles, which must still exist
  // while it runs. A std::thread destroyed unjoined would call std::terminate.
  worker.join();
  const std::vector<std::string> expected = {"first", "second"};
  EXPECT_EQ(titles, expected);
}

TEST(WindowSettings, AnIconOfTheWrongSizeFailsTheBuild) {
  TestApp test({{"/index.html", page("")}});
  // 2 x 2 RGBA pixels need 16 bytes; 15 makes build fail with the message below.
  test.context.default_window_icon =
      platform::AppContext::Icon{2, 2, std::vector<std::uint8_t>(15)};
  platform::AppBuilder builder;
  auto built = builder.build(std::move(test.context));
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "the default window icon has 15 bytes for 2x2 RGBA pixels");
}

}  // namespace
}  // namespace pelora::test
