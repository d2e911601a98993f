// Start-up failures end the process with 101 and a report on standard error,
// before any window exists. Each case runs the real start-up in a child.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/address_sanitizer.h"
#include "config/package_identity.h"
#include "config/product.h"
#include "main/start_shell.h"

namespace pelora::shell {
namespace {

// The compiled-in build, except that the version text lacks its patch number.
platform::Result<config::StartupContext> build_with_version_without_patch(
    config::EmbeddedAssetTable&& assets) {
  auto package = config::build_package_identity(config::product_name, "1.6");
  if (!package) return std::move(package).take_error();
  return config::build_startup_context(std::move(assets));
}

// The single-instance lock of these starts lives in a folder of their own, so
// that no other start of the program on this machine can take it. The process
// that runs the tests makes it and removes it when it ends; a death test's
// child, which re-runs the test from its start, takes its parent's.
class PrivateRuntimeFolder {
 public:
  PrivateRuntimeFolder() {
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
      if (const char* inherited = ::getenv("XDG_RUNTIME_DIR")) path_ = inherited;
      return;
    }
    char pattern[] = "/tmp/start-failure-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) {
      path_ = pattern;
      owned_ = true;
    }
  }
  ~PrivateRuntimeFolder() {
    std::error_code ignored;
    if (owned_) std::filesystem::remove_all(path_, ignored);
  }
  PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
  PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool owned_ = false;
};

// The child re-runs this program from the start, so that it begins with no
// other thread than its own.
void forget_the_display() {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  static const PrivateRuntimeFolder runtime_dir;
  ::setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);
}

// Far beyond what any machine here can give.
constexpr std::size_t unobtainable = std::size_t{1} << 50;

platform::Result<config::StartupContext> build_out_of_memory(config::EmbeddedAssetTable&&) {
  std::vector<char> too_much(unobtainable);
  return platform::make_error("allocated " + std::to_string(too_much.size()) + " bytes");
}

TEST(StartShellFailure, UnparsableCompiledInVersionEndsWith101) {
  forget_the_display();
  EXPECT_EXIT(start_shell_with(&build_with_version_without_patch), testing::ExitedWithCode(101),
              "configuration thread failed: .+\n"
              "the compiled-in start-up context failed while it was being created\n");
}

std::size_t mapped_bytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  std::size_t kilobytes = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kilobytes;
      break;
    }
    status.ignore(1 << 16, '\n');
  }
  return kilobytes * 1024;
}

// Room for everything but the configuration thread's 8 MiB stack.
[[noreturn]] void start_without_room_for_a_thread_stack() {
  const rlimit limit{mapped_bytes() + (6u << 20), RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
  start_shell();
}

TEST(StartShellFailure, ConfigurationThreadThatCannotBeCreatedEndsWith101) {
  forget_the_display();
  EXPECT_EXIT(start_without_room_for_a_thread_stack(), testing::ExitedWithCode(101),
              "^unable to create thread with 8MiB stack: .+ \\(os error [0-9]+\\)\n$");
}

TEST(StartShellFailure, ApplicationThatCannotBeBuiltEndsWith101) {
  // Without a display the framework cannot build the application.
  forget_the_display();
  EXPECT_EXIT(start_shell(), testing::ExitedWithCode(101), "^no se pudo abrir Pelora Cloud: .+\n$");
}

TEST(StartShellFailure, LackOfMemoryOnTheConfigurationThreadEndsAtOnceWithoutExitCode) {
  PELORA_SKIP_UNDER_ADDRESS_SANITIZER("a failed allocation is the sanitizer's to report");
  forget_the_display();
  EXPECT_EXIT(start_shell_with(&build_out_of_memory), testing::KilledBySignal(SIGABRT),
              "^memory allocation of 1125899906842624 bytes failed\n$");
}

}  // namespace
}  // namespace pelora::shell
