// The real program on a display of this test's own, with a window manager so
// that minimising is real: started twice, whatever the first does and whether
// or not the second has a display; and its window's icon.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "desktop_session.h"

namespace pelora::testing_support {
namespace {

using namespace std::chrono_literals;

class SecondStartOfTheShell : public DesktopSession {
 protected:
  // Starts the first instance and minimises its main window.
  std::string first_with_main_minimised(pid_t& first) {
    first = start_program();
    const std::string main = shown_main_window();
    if (main.empty()) return main;
    EXPECT_EQ(output_of("xdotool windowminimize " + main + " && echo done"), "done");
    EXPECT_TRUE(eventually([&] { return window_state(main) == "Iconic"; }));
    return main;
  }

  // The text of an X window property, or "" when it is not set.
  std::string property(const std::string& window, const std::string& name) {
    const std::string line = output_of("xprop -id " + window + " " + name);
    const auto eq = line.find(" = ");
    return eq == std::string::npos ? std::string() : line.substr(eq + 3);
  }

  // main's user time, kept on main itself or on the window it names for it.
  std::string user_time(const std::string& main) {
    const std::string own = property(main, "_NET_WM_USER_TIME");
    if (!own.empty()) return own;
    const std::string line = output_of("xprop -id " + main + " _NET_WM_USER_TIME_WINDOW");
    const auto id = line.find("# ");
    return id == std::string::npos ? "" : property(line.substr(id + 2), "_NET_WM_USER_TIME");
  }
};

TEST_F(SecondStartOfTheShell, EndsWithZeroWhileTheFirstBringsBackAndFocusesMain) {
  start_display();
  pid_t first = 0;
  const std::string main = first_with_main_minimised(first);
  ASSERT_FALSE(main.empty());

  const pid_t second = start_program({"--otro", "dos palabras"}, root_ / "elsewhere");
  EXPECT_EQ(exit_code_of(second), 0);

  EXPECT_TRUE(eventually([&] {
    return window_state(main) == "Normal" && output_of("xdotool getwindowfocus") == main;
  })) << "main is "
      << window_state(main) << ", focus on " << output_of("xdotool getwindowfocus");
  // Still the one window: the second start made none.
  EXPECT_EQ(main_windows(), main);
  EXPECT_TRUE(still_running(first)) << "the first instance should still run";
}

TEST_F(SecondStartOfTheShell, PresentsMainWithTheStartupIdAndUserTimeOfTheSecondStart) {
  start_display();
  pid_t first = 0;
  const std::string main = first_with_main_minimised(first);
  ASSERT_FALSE(main.empty());
  const std::string startup_id = "launcher-1-test_TIME4242";
  ASSERT_NE(property(main, "_NET_STARTUP_ID"), "\"" + startup_id + "\"");

  const pid_t second = start_program({}, {}, {{"DESKTOP_STARTUP_ID", startup_id}});
  EXPECT_EQ(exit_code_of(second), 0);

  EXPECT_TRUE(eventually([&] {
    return property(main, "_NET_STARTUP_ID") == "\"" + startup_id + "\"";
  })) << "main's startup id is "
      << property(main, "_NET_STARTUP_ID");
  EXPECT_EQ(user_time(main), "4242");
  EXPECT_TRUE(eventually([&] { return window_state(main) == "Normal"; }));
  EXPECT_TRUE(still_running(first));
}

TEST_F(SecondStartOfTheShell, WithoutADisplayStillHandsOverAndEndsWithZero) {
  start_display();
  pid_t first = 0;
  const std::string main = first_with_main_minimised(first);
  ASSERT_FALSE(main.empty());

  const pid_t second =
      start_program({}, {}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  EXPECT_EQ(exit_code_of(second), 0);
  EXPECT_TRUE(eventually([&] { return window_state(main) == "Normal"; }))
      << "the hand-over did not reach the first instance";
  EXPECT_TRUE(still_running(first));
}

// A first instance that holds the lock and the endpoint but never reads: the
// second start waits for its answer as long as a busy first instance may
// take, then ends with 0 all the same.
TEST_F(SecondStartOfTheShell, EndsWithZeroAfterWaitingForAFirstThatNeverAnswers) {
  const std::string identifier = test_program_identifier;
  const fs::path runtime = root_ / "runtime";
  const int lock =
      ::open((runtime / (identifier + "-sim")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const int endpoint = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (runtime / (identifier + "-sic." + identifier + "-siw")).string();
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(endpoint, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(endpoint, 8), 0);

  const auto started = std::chrono::steady_clock::now();
  const pid_t second = start_program({}, {}, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(exit_code_of(second), 0);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 9s) << "the second start did not wait for the answer";
  EXPECT_LT(waited, 60s);
  ::close(endpoint);
  ::close(lock);
}

class ShellWindowIcon : public SecondStartOfTheShell {};

// The ARGB values of `image` of the program's icon file, as _NET_WM_ICON
// holds them, decoded by ImageMagick rather than by the code under test.
std::vector<unsigned long> icon_file_argb(int image) {
  const std::string ico = std::string(PELORA_SOURCE_DIR) + "/icons/icon.ico";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      ::popen(("convert '" + ico + "[" + std::to_string(image) + "]' -depth 8 rgba:-").c_str(),
              "r"),
      &::pclose);
  std::vector<unsigned long> argb;
  unsigned char p[4];
  while (pipe && std::fread(p, 1, 4, pipe.get()) == 4) {
    argb.push_back((static_cast<unsigned long>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2]);
  }
  return argb;
}

TEST_F(ShellWindowIcon, TheWindowShowsTheApplicationIconAtThirtyTwoPixels) {
  start_display();
  start_program();
  std::string main;
  ASSERT_TRUE(eventually([&] { return !(main = main_windows()).empty(); }));

  // "_NET_WM_ICON = 32, 32, <32 x 32 ARGB values>"
  const std::string property =
      output_of("xprop -id " + main + " -notype -f _NET_WM_ICON 32c _NET_WM_ICON");
  const std::string prefix = "_NET_WM_ICON = ";
  ASSERT_EQ(property.rfind(prefix, 0), 0u) << property;
  std::vector<unsigned long> values;
  std::size_t at = prefix.size();
  while (at < property.size()) {
    std::size_t end = 0;
    values.push_back(std::stoul(property.substr(at), &end));
    at += end;
    while (at < property.size() && (property[at] == ',' || property[at] == ' ')) ++at;
  }
  ASSERT_GE(values.size(), 2u);
  EXPECT_EQ(values[0], 32u);
  EXPECT_EQ(values[1], 32u);
  // The icon file's own 32 x 32 image (its third), alpha included.
  const std::vector<unsigned long> expected = icon_file_argb(2);
  ASSERT_EQ(expected.size(), 32u * 32u);
  EXPECT_EQ(std::vector<unsigned long>(values.begin() + 2, values.end()), expected);
}

}  // namespace
}  // namespace pelora::testing_support
