#pragma once
// The real program on a display of the test's own, with a window manager so
// that minimising, focusing and closing are real.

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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/eventually.h"

namespace pelora::testing_support {

namespace fs = std::filesystem;

// The variant whose hosts are loopback names, so that nothing it loads leaves
// the machine, and the application identifier its single-instance names use.
inline constexpr const char* test_program = "pelora-cloud-e2e";
inline constexpr const char* test_program_identifier = "com.peloracloud.desktop.e2e";

// Runs `args` in `cwd` with stdout and stderr sent to /dev/null; an
// environment change of nullopt removes the variable.
inline pid_t start_process(
    const std::vector<std::string>& args, const fs::path& cwd = "/",
    const std::map<std::string, std::optional<std::string>>& environment_changes = {}) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open("/dev/null", O_WRONLY);
    ::dup2(out, 1);
    ::dup2(out, 2);
    for (const auto& [name, value] : environment_changes) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

inline std::string output_of(const std::string& command) {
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

class DesktopSession : public testing::Test {
 protected:
  void SetUp() override {
    program_ = fs::path(PELORA_BINARY_DIR) / "bin" / test_program;
    if (!fs::exists(program_)) GTEST_SKIP() << "needs the e2e build (PELORA_E2E=ON)";
    char pattern[] = "/tmp/shell-desktop-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* dir : {"runtime", "data", "cache", "config", "elsewhere", "home"}) {
      fs::create_directory(root_ / dir);
    }
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    fs::permissions(root_ / "home", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::unsetenv("DESKTOP_STARTUP_ID");
    ::unsetenv("XDG_ACTIVATION_TOKEN");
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
    // Without -noreset the server starts over whenever its last client
    // leaves, and a client connecting meanwhile is turned away: the polls
    // below come and go while the window manager connects.
    children_.push_back(start_process({"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen",
                                       "0", "1280x800x24", "-nolisten", "tcp", "-noreset"}));
    ::close(ends[1]);
    std::string number;
    char c;
    while (::read(ends[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(ends[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    const pid_t window_manager = start_process({"openbox", "--sm-disable"});
    children_.push_back(window_manager);
    ASSERT_TRUE(eventually(
        [&] {
          return ::waitpid(window_manager, nullptr, WNOHANG) != 0 ||
                 output_of("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                     std::string::npos;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50)));
    ASSERT_EQ(::waitpid(window_manager, nullptr, WNOHANG), 0) << "the window manager ended";
  }

  pid_t start_program(const std::vector<std::string>& extra_args = {}, const fs::path& cwd = {},
                      const std::map<std::string, std::optional<std::string>>& changes = {}) {
    std::vector<std::string> args = {program_.string()};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    const pid_t pid = start_process(args, cwd.empty() ? root_ : cwd, changes);
    children_.push_back(pid);
    return pid;
  }

  std::string main_windows() { return output_of("xdotool search --name '^Pelora Cloud v1.6.1$'"); }

  // Waits for the one window titled as main, shown and not minimised.
  std::string shown_main_window() {
    std::string main;
    const bool shown = eventually([&] {
      main = main_windows();
      return !main.empty() && main.find('\n') == std::string::npos &&
             window_state(main) == "Normal";
    });
    EXPECT_TRUE(shown) << "no window titled \"Pelora Cloud v1.6.1\" is shown";
    return shown ? main : std::string();
  }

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

  bool still_running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

  fs::path program_;
  fs::path root_;
  std::vector<pid_t> children_;
};

}  // namespace pelora::testing_support
