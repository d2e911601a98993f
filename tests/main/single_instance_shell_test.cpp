// The real program on a display of this test's own, with a window manager so
// that minimising is real: started twice, and its window's icon.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/eventually.h"

namespace {

using pelora::testing_support::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs `args` with stdout and stderr sent to `output_fd` (or /dev/null).
pid_t start_process(const std::vector<std::string>& args, const fs::path& cwd = "/",
                    int output_fd = -1) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = output_fd >= 0 ? output_fd : ::open("/dev/null", O_WRONLY);
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

std::string output_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"),
                                             &::pclose);
  std::string out;
  std::array<char, 4096> buffer;
  while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
    out += buffer.data();
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

class SecondStartOfTheShell : public testing::Test {
 protected:
  void SetUp() override {
    program_ = fs::path(PELORA_BINARY_DIR) / "bin" / "pelora-cloud-e2e";
    if (!fs::exists(program_)) GTEST_SKIP() << "needs the e2e build (PELORA_E2E=ON)";
    char pattern[] = "/tmp/shell-second-start-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* dir : {"runtime", "data", "cache", "config", "elsewhere"}) {
      fs::create_directory(root_ / dir);
    }
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    start_display();
  }

  void TearDown() override {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      ::kill(*it, SIGKILL);
      ::waitpid(*it, nullptr, 0);
    }
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  // A private X server and a window manager on it.
  void start_display() {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    children_.push_back(start_process({"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen",
                                       "0", "1280x800x24", "-nolisten", "tcp"}));
    ::close(ends[1]);
    std::string number;
    char c;
    while (::read(ends[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(ends[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    children_.push_back(start_process({"openbox", "--sm-disable"}));
    ASSERT_TRUE(eventually([] {
      return output_of("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
             std::string::npos;
    })) << "the window manager did not start";
  }

  std::string main_windows() { return output_of("xdotool search --name '^Pelora Cloud v1.6.1$'"); }

  std::string window_state(const std::string& window) {
    const std::string state = output_of("xprop -id " + window + " WM_STATE");
    if (state.find("Iconic") != std::string::npos) return "Iconic";
    if (state.find("Normal") != std::string::npos) return "Normal";
    return state;
  }

  int exit_code_of(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::erase(children_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  fs::path program_;
  fs::path root_;
  std::vector<pid_t> children_;
};

TEST_F(SecondStartOfTheShell, EndsWithZeroWhileTheFirstBringsBackAndFocusesMain) {
  const pid_t first = start_process({program_.string()}, root_);
  children_.push_back(first);
  std::string main;
  ASSERT_TRUE(eventually([&] {
    main = main_windows();
    return !main.empty() && window_state(main) == "Normal";
  })) << "the first start shows no window titled \"Pelora Cloud v1.6.1\"";

  ASSERT_EQ(output_of("xdotool windowminimize " + main + " && echo done"), "done");
  ASSERT_TRUE(eventually([&] { return window_state(main) == "Iconic"; }));

  const pid_t second =
      start_process({program_.string(), "--otro", "dos palabras"}, root_ / "elsewhere");
  children_.push_back(second);
  EXPECT_EQ(exit_code_of(second), 0);

  EXPECT_TRUE(eventually([&] {
    return window_state(main) == "Normal" && output_of("xdotool getwindowfocus") == main;
  })) << "main is "
      << window_state(main) << ", focus on " << output_of("xdotool getwindowfocus");
  // Still the one window: the second start made none.
  EXPECT_EQ(main_windows(), main);
  EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << "the first instance should still run";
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
  children_.push_back(start_process({program_.string()}, root_));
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
