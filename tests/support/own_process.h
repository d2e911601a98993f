#pragma once
// Some state lives once per process and cannot be undone: GTK is initialised
// once, GLib learns the home folder once, a library once mapped stays mapped.
// A test that needs such state fresh runs again in a process of its own when
// others have run or will run in this one, so the test binary passes when run
// whole as well as one test at a time.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace pelora::testing_support {

// True in the process that started the test again: it has waited for that
// run and recorded its outcome, and the caller returns at once. False where
// the test is to run: in the process started for it, or in one that runs
// this test alone.
inline bool ran_in_own_process() {
  constexpr std::string_view kMark = "PELORA_OWN_PROCESS_TEST";
  const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
  const ::testing::TestInfo* test = unit->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  if (const char* mark = std::getenv(std::string(kMark).c_str()); mark != nullptr && name == mark) {
    return false;
  }
  if (unit->test_to_run_count() == 1) return false;

  // Everything the child needs is made before forking: after fork it may
  // only exec.
  std::error_code error;
  const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
  std::vector<std::string> args = {program, "--gtest_filter=" + name};
  std::vector<std::string> environment = {std::string(kMark) + "=" + name};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with(std::string(kMark) + "=")) continue;
    environment.emplace_back(*entry);
  }
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (child < 0) {
    ADD_FAILURE() << "cannot start " << name
                  << " in a process of its own: " << std::strerror(errno);
    return true;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << name << " failed in a process of its own; its output is above";
  return true;
}

}  // namespace pelora::testing_support

#define PELORA_RUN_IN_OWN_PROCESS() \
  if (::pelora::testing_support::ran_in_own_process()) return
