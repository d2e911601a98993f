#include "commands/open_wifi.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../support/eventually.h"

namespace pelora::commands {
namespace {

using pelora::testing_support::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A detached program is reaped by whoever adopted it, which may be slow to.
bool is_zombie(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto end_of_name = stat.rfind(')');
  return end_of_name != std::string::npos && stat.compare(end_of_name, 4, ") Z ") == 0;
}

class OpenWifi : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/open-wifi-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directory(root_ / "bin");
    fs::create_directory(root_ / "empty");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

TEST_F(OpenWifi, StartsTheNetworkConnectionsEditorAndAnswersNullWithoutWaiting) {
  // A stand-in that reports its arguments, then stays until released (or,
  // should the test fail, for at most half a minute).
  const fs::path program = root_ / "bin" / "nm-connection-editor";
  const fs::path started = root_ / "started";
  const fs::path release = root_ / "release";
  std::ofstream(program) << "#!/bin/sh\n"
                         << "PATH=/usr/bin:/bin\n"
                         << "echo \"$$ args:$#\" > '" << started.string() << ".part'\n"
                         << "mv '" << started.string() << ".part' '" << started.string() << "'\n"
                         << "for i in $(seq 600); do\n"
                         << "  [ -e '" << release.string() << "' ] && exit 0\n"
                         << "  sleep 0.05\n"
                         << "done\n";
  fs::permissions(program, fs::perms::owner_all);
  ::setenv("PATH", (root_ / "bin").c_str(), 1);

  const platform::CommandResult answer = open_wifi();

  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->text(), "null");
  ASSERT_TRUE(eventually([&] { return fs::exists(started); }));
  std::istringstream report(read_file(started));
  pid_t pid = 0;
  std::string args;
  report >> pid >> args;
  EXPECT_EQ(args, "args:0");
  // The answer came while the program was still running.
  EXPECT_EQ(::kill(pid, 0), 0);
  std::ofstream(release).put('\n');
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0 || is_zombie(pid); }));
}

TEST_F(OpenWifi, AnswersProgramNotFoundWhenTheSearchPathHasNoSuchProgram) {
  // An empty search path, from a folder that does not hold the program either.
  const fs::path before = fs::current_path();
  fs::current_path(root_ / "empty");
  for (const std::string& path : {std::string(), (root_ / "empty").string()}) {
    ::setenv("PATH", path.c_str(), 1);
    const platform::CommandResult answer = open_wifi();
    ASSERT_FALSE(answer.ok()) << path;
    EXPECT_EQ(answer.error(), "program not found") << path;
  }
  fs::current_path(before);
}

TEST_F(OpenWifi, AnswersTheSystemsTextWhenTheProgramCannotBeStarted) {
  // Found, but not to be started: not executable (not even by root, since
  // no execute bit is set), or a script whose interpreter is missing.
  struct Row {
    std::string content;
    fs::perms permissions;
    std::string answer;
  };
  const Row rows[] = {
      {"#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write,
       "Permission denied (os error 13)"},
      {"#!/nonexistent/pelora-interpreter\n", fs::perms::owner_all,
       "No such file or directory (os error 2)"},
  };
  const fs::path program = root_ / "bin" / "nm-connection-editor";
  ::setenv("PATH", (root_ / "bin").c_str(), 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content);
    std::ofstream(program) << row.content;
    fs::permissions(program, row.permissions);
    const platform::CommandResult answer = open_wifi();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), row.answer);
  }
}

}  // namespace
}  // namespace pelora::commands
