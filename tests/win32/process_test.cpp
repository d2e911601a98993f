// Programs started and let go, checked by what a real started program saw.

#include "platform/process.h"

#include <gtest/gtest.h>

#include "system_text.h"
#include "win32_support.h"

namespace pelora::platform {
namespace {

using namespace win32_testing;

TEST(SpawnDetached, TheProgramGetsExactlyItsArgumentsAndRunsOnItsOwn) {
  const TempFolder folder(L"spawn");
  const fs::path report = folder.path() / L"args.txt";
  // An empty argument, a space, an inner quote, a trailing backslash, a backslash before a quote
  // and non-ASCII UTF-8: the cases a Windows command line must quote or escape to arrive
  // unchanged.
  const std::vector<std::string> args = {"/P",
                                         "/R",
                                         "",
                                         "dos palabras",
                                         "quote\"inside",
                                         "trailing\\",
                                         "back\\\"slash",
                                         "\xC3\xB1"
                                         "and\xC3\xBA"};
  // The probe's args mode reports argv from index 3, past the mode and report path, so the report
  // should equal args line for line.
  std::vector<std::string> command = {"args", utf8(report)};
  command.insert(command.end(), args.begin(), args.end());

  const auto started = spawn_detached(utf8(probe_path()), command);
  ASSERT_TRUE(started) << started.error();
  // The call returned before the program had to finish; it reports later.
  ASSERT_TRUE(eventually([&] { return read_lines(report).size() == args.size(); }));
  // The empty argument is written as an empty line, which read_lines returns as an empty string,
  // matching args[2].
  EXPECT_EQ(read_lines(report), args);
}

TEST(SpawnDetached, AProgramTheSearchCannotFindIsProgramNotFound) {
  const auto started = spawn_detached("no-such-program-anywhere", {"ms-availablenetworks:"});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "program not found");
}

TEST(SpawnDetached, AMissingProgramFileGivesTheSystemsText) {
  const TempFolder folder(L"spawn-missing");
  const auto started = spawn_detached(utf8(folder.path() / L"setup.exe"), {"/P", "/R"});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), system_text(ERROR_FILE_NOT_FOUND));
}

TEST(SpawnDetached, ANulByteIsRefusedBeforeAnythingStarts) {
  // The explicit length 10 keeps the NUL inside "explorer\0x", and 3 keeps it in "a\0b"; both
  // calls must fail.
  EXPECT_FALSE(spawn_detached(std::string("explorer\0x", 10), {}));
  EXPECT_FALSE(spawn_detached("explorer", {std::string("a\0b", 3)}));
}

}  // namespace
}  // namespace pelora::platform
