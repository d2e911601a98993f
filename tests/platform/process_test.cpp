#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <span>
#include <sstream>
#include <thread>
#include <vector>

#include "../support/own_process.h"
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

// The descriptors a started program found open, by number, with what each
// refers to (as tests/support/list_descriptors.cpp writes them down).
std::map<int, std::string> descriptors_in(const std::string& report) {
  std::map<int, std::string> open;
  std::istringstream lines(report);
  int fd = 0;
  std::string target;
  while (lines >> fd && std::getline(lines >> std::ws, target)) open[fd] = target;
  return open;
}

// Starts a program that writes down its descriptors, once by name and once
// as a program file this process wrote, while this process holds descriptors
// without close-on-exec, as a library may open them. Only the standard
// streams reach the program, and the program file's own descriptor, through
// which it was started.
void expect_only_the_standard_streams(const fs::path& folder,
                                      const std::function<std::string(const fs::path&)>& read) {
  const int random = ::open("/dev/urandom", O_RDONLY);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_GE(random, 0);

  const fs::path by_name = folder / "by-name";
  auto started = spawn_detached(PELORA_LIST_DESCRIPTORS, {by_name.string()});
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string listed_by_name = read(by_name);

  std::ifstream helper(PELORA_LIST_DESCRIPTORS, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(helper)), {});
  auto writer = ProgramFileWriter::create(folder / "private", "list-descriptors");
  ASSERT_TRUE(writer.ok()) << writer.error();
  ASSERT_TRUE(writer->write_all(std::as_bytes(std::span(bytes))).ok());
  auto program = std::move(*writer).finish();
  ASSERT_TRUE(program.ok()) << program.error();
  const fs::path by_file = folder / "by-file";
  started = spawn_detached(*program, {by_file.string()});
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string listed_by_file = read(by_file);

  ::close(random);
  ::close(ends[0]);
  ::close(ends[1]);

  std::map<int, std::string> standard;
  for (const auto& [fd, target] : descriptors_in(listed_by_name)) {
    if (fd <= 2) standard[fd] = target;
  }
  EXPECT_EQ(standard.size(), 3u) << listed_by_name;
  EXPECT_EQ(descriptors_in(listed_by_name), standard) << listed_by_name;
  auto expected = standard;
  for (const auto& [fd, target] : descriptors_in(listed_by_file)) {
    if (target == program->path().string()) expected[fd] = target;
  }
  EXPECT_EQ(expected.size(), 4u) << "the program file's descriptor is gone:\n" << listed_by_file;
  EXPECT_EQ(descriptors_in(listed_by_file), expected) << listed_by_file;
}

TEST_F(SpawnDetached, TheProgramGetsTheStandardStreamsAndNothingElseOfOurs) {
  expect_only_the_standard_streams(folder_, [this](const fs::path& p) { return wait_for_file(p); });
}

TEST_F(SpawnDetached, WhereCloseRangeIsRefusedTheProgramStillGetsOnlyTheStandardStreams) {
  // Refusing the call cannot be undone for this process.
  PELORA_RUN_IN_OWN_PROCESS();
  // As a kernel older than the call, or a sandbox that forbids it, answers.
  sock_filter refuse_close_range[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(std::size(refuse_close_range)), refuse_close_range};
  ASSERT_EQ(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
  ASSERT_EQ(::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter), 0) << strerror(errno);
  errno = 0;
  ASSERT_NE(::close_range(1000, 1000, CLOSE_RANGE_CLOEXEC), 0);
  ASSERT_EQ(errno, ENOSYS);

  expect_only_the_standard_streams(folder_, [this](const fs::path& p) { return wait_for_file(p); });
}

}  // namespace
}  // namespace pelora::platform
