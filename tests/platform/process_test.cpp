#include "platform/process.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../support/system_text.h"

namespace pelora::platform {
namespace {

namespace fs = std::filesystem;

using pelora::testing_support::system_text;

class SpawnDetached : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("pelora-process-test-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The file's content once the child has finished writing it (it renames
  // the file into place last).
  std::string wait_for_file(const fs::path& path) {
    for (int i = 0; i < 6000 && !fs::exists(path); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  fs::path folder_;
};

TEST_F(SpawnDetached, ChildInheritsEnvironmentAndFolderAndIsNotLeftAsAZombie) {
  const fs::path report = folder_ / "report";
  ::setenv("PELORA_PROCESS_TEST", "inherited value", 1);
  const fs::path before = fs::current_path();
  fs::current_path(folder_);
  const auto started = spawn_detached(
      "sh", {"-c",
             "printf '%s|%s|%s' \"$PELORA_PROCESS_TEST\" \"$(pwd -P)\" \"$1\" > report.tmp && "
             "mv report.tmp report",
             "sh", "second argument"});
  fs::current_path(before);
  ASSERT_TRUE(started.ok()) << started.error();

  EXPECT_EQ(wait_for_file(report),
            "inherited value|" + fs::canonical(folder_).string() + "|second argument");
  // Released at once: this process has no child left, running or dead.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(SpawnDetached, ReturnsWithoutWaitingForTheProgram) {
  const fs::path release = folder_ / "release";
  const fs::path report = folder_ / "report";
  // The child waits for a file that only this test writes after spawn
  // returned: a start that waited for the program would never return.
  const auto started =
      spawn_detached("sh", {"-c", "while [ ! -e \"$1\" ]; do sleep 0.05; done; touch \"$2\"", "sh",
                            release.string(), report.string()});
  ASSERT_TRUE(started.ok()) << started.error();
  std::ofstream(release).put('x');
  wait_for_file(report);
  EXPECT_TRUE(fs::exists(report));
}

TEST_F(SpawnDetached, FailuresGiveThePlatformText) {
  const fs::path not_executable = folder_ / "script";
  std::ofstream(not_executable) << "#!/bin/sh\n";
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  // Found on the search path, but its interpreter is missing: the system
  // answers as for a missing file, and that is what it was.
  const fs::path no_interpreter = folder_ / "pelora-missing-interpreter";
  std::ofstream(no_interpreter) << "#!/nonexistent/pelora-interpreter\n";
  fs::permissions(no_interpreter, fs::perms::owner_all);
  const std::string search_path = ::getenv("PATH") ? ::getenv("PATH") : "";
  ::setenv("PATH", (folder_.string() + ":" + search_path).c_str(), 1);

  struct Case {
    std::string program;
    std::string text;
  };
  const Case cases[] = {
      {"pelora-no-such-program-anywhere", "program not found"},
      {(folder_ / "missing").string(), system_text(ENOENT)},
      {"pelora-missing-interpreter", system_text(ENOENT)},
      {no_interpreter.string(), system_text(ENOENT)},
      {not_executable.string(), system_text(EACCES)},
      {folder_.string(), system_text(EACCES)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const auto started = spawn_detached(c.program, {});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), c.text);
  }
  ::setenv("PATH", search_path.c_str(), 1);
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a failed start left a child behind";
}

}  // namespace
}  // namespace pelora::platform
