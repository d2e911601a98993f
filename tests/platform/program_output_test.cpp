/*
 * Tests program_output, which runs a program and hands back everything it wrote, or an error text.
 * The first test checks that the environment and arguments reach the program, that output larger
 * than a pipe arrives whole, and that no child is left unreaped. The second test runs a table of
 * failures: no program found, the system's text for exec errors, and a fixed text when the program
 * ends by a nonzero status or a signal.
 */
#include "platform/program_output.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../support/system_text.h"

namespace pelora::platform {
namespace {

namespace fs = std::filesystem;

using pelora::testing_support::system_text;

TEST(ProgramOutput, ReturnsAllTheProgramWroteAndLeavesNoChild) {
  ::setenv("PELORA_OUTPUT_TEST", "inherited", 1);
  // More than a pipe holds, so the output must be read while the program
  // runs; standard input is empty, so cat ends at once.
  const auto output = program_output(
      "sh",
      {"-c", "cat; printf '%s|%s\\n' \"$PELORA_OUTPUT_TEST\" \"$1\"; head -c 200000 /dev/zero",
       "sh", "one argument"});
  ASSERT_TRUE(output.ok()) << output.error();
  // "inherited" (9) plus "|" (1) plus "one argument" (12) plus the newline (1) gives the 23
  // characters.
  EXPECT_EQ(output->substr(0, 23), "inherited|one argument\n");
  // The 200000 zero bytes from head follow; cat adds nothing.
  EXPECT_EQ(output->size(), 23u + 200000u);
  errno = 0;
  // ECHILD from waitpid(-1) shows program_output reaped its own child.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ProgramOutput, FailsWhenTheProgramCannotRunOrFails) {
  const fs::path folder =
      fs::temp_directory_path() / ("pelora-output-test-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path not_executable = folder / "script";
  std::ofstream(not_executable) << "#!/bin/sh\necho hi\n";
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);

  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string text;
  };
  // Exit status 3 and death by SIGTERM both give the same text, naming the program.
  const Case cases[] = {
      {"pelora-no-such-program-anywhere", {}, "program not found"},
      {(folder / "missing").string(), {}, system_text(ENOENT)},
      {not_executable.string(), {}, system_text(EACCES)},
      {"sh", {"-c", "echo partial; exit 3"}, "sh did not end with status 0"},
      {"sh", {"-c", "kill -TERM $$"}, "sh did not end with status 0"},
  };
  for (const Case& c : cases) {
    const auto output = program_output(c.program, c.args);
    ASSERT_FALSE(output.ok()) << c.program;
    EXPECT_EQ(output.error(), c.text) << c.program;
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace pelora::platform
