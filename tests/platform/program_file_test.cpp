/*
 * Tests the writer that stores a program in a private folder and the spawn_detached form that
 * starts the stored ProgramFile. Each test gets a fresh root from mkdtemp, and folder_ points
 * three levels below it, not yet created, so ProgramFileWriter::create has to make the missing
 * folders. write_program follows the order the writer needs: create, then write_all, then finish
 * on the moved writer, which yields the ProgramFile. The tests check folder and file modes, that
 * the file written is the one that starts, and the error texts for bad content, links, odd names
 * and shared folders.
 */
#include "platform/program_file.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/eventually.h"
#include "../support/system_text.h"
#include "platform/process.h"

namespace pelora::platform {
namespace {

namespace fs = std::filesystem;
using pelora::testing_support::eventually;
using pelora::testing_support::system_text;

// Binary mode, so the bytes read back compare unchanged with what was written.
std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The span views text's own storage, so text must outlive every use of the span.
std::span<const std::byte> bytes_of(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

class ProgramFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the array must be writable; it then holds
    // the created folder's name.
    char folder_template[] = "/tmp/pelora-program-file-XXXXXX";
    ASSERT_NE(::mkdtemp(folder_template), nullptr);
    root_ = folder_template;
    folder_ = root_ / "not" / "there" / "yet";
  }
  void TearDown() override { fs::remove_all(root_); }

  ProgramFile write_program(const std::string& name, const std::string& content) {
    auto writer = ProgramFileWriter::create(folder_, name);
    EXPECT_TRUE(writer.ok()) << writer.error();
    EXPECT_TRUE(writer->write_all(bytes_of(content)).ok());
    auto program = std::move(*writer).finish();
    EXPECT_TRUE(program.ok()) << program.error();
    return std::move(*program);
  }

  // A script that records its arguments in `report` once it runs.
  std::string recording_script(const std::string& tag) {
    // The script writes report.tmp and renames it, so the report only appears whole; tag "x" run
    // with /P /R writes "x|/P /R".
    const fs::path report = root_ / "report";
    return "#!/bin/sh\nprintf '%s|%s' '" + tag + "' \"$*\" > '" + report.string() +
           ".tmp' && mv '" + report.string() + ".tmp' '" + report.string() + "'\n";
  }

  fs::path root_;
  fs::path folder_;
};

TEST_F(ProgramFileTest, CreatesMissingFoldersForTheUserAloneAndAnOwnerProgram) {
  write_program("setup.exe", recording_script("x"));
  // Mode 0700 means only the owner may list, create in or enter each folder the writer made.
  for (const fs::path& made : {root_ / "not", root_ / "not" / "there", folder_}) {
    struct stat facts {};
    ASSERT_EQ(::stat(made.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0700u) << made;
  }
  struct stat facts {};
  ASSERT_EQ(::stat((folder_ / "setup.exe").c_str(), &facts), 0);
  // The file is also 0700: the owner may run it, and no one else has any access.
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
}

TEST_F(ProgramFileTest, StartsTheFileThatWasWrittenWithItsArguments) {
  const ProgramFile program = write_program("setup.exe", recording_script("written"));
  // Whatever is put at the name afterwards is not what starts.
  const fs::path swapped = root_ / "swapped";
  std::ofstream(swapped) << recording_script("swapped");
  fs::permissions(swapped, fs::perms::owner_all);
  // The rename replaces the directory entry. The expected "written|/P /R" shows that the start
  // goes through the ProgramFile, not through the name.
  fs::rename(swapped, folder_ / "setup.exe");

  const auto started = spawn_detached(program, {"/P", "/R"});
  ASSERT_TRUE(started.ok()) << started.error();
  // Polled, because spawn_detached returns without waiting for the script.
  ASSERT_TRUE(eventually([&] { return fs::exists(root_ / "report"); }));
  EXPECT_EQ(content_of(root_ / "report"), "written|/P /R");
}

TEST_F(ProgramFileTest, AFileThatIsNoProgramFailsWithTheSystemText) {
  // 4096 copies of one byte, with no interpreter line, are not a program, so the start fails with
  // ENOEXEC and the file stays.
  const ProgramFile program = write_program("setup.exe", std::string(4096, '\x5a'));
  const auto started = spawn_detached(program, {"/P", "/R"});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), system_text(ENOEXEC));
  EXPECT_TRUE(fs::exists(folder_ / "setup.exe"));
}

TEST_F(ProgramFileTest, EmptiesAnOlderFileAndRefusesLinksAndSharedFolders) {
  fs::create_directories(folder_);
  // replace sets exactly 0700; the writer refuses a folder that others may write, as checked
  // below.
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(folder_ / "old.exe") << "a much longer older content";
  // Writing over a longer existing file leaves exactly "new", with no tail of the old content.
  write_program("old.exe", "new");
  EXPECT_EQ(content_of(folder_ / "old.exe"), "new");

  // The link is dangling. create answers ELOOP rather than following it, so nothing appears at the
  // link's target.
  fs::create_symlink(root_ / "elsewhere", folder_ / "link.exe");
  auto linked = ProgramFileWriter::create(folder_, "link.exe");
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), system_text(ELOOP));
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));

  // An empty name, the dot entries and a name holding a slash are each refused with EINVAL.
  for (const std::string name : {"", ".", "..", "a/b.exe"}) {
    auto odd = ProgramFileWriter::create(folder_, name);
    ASSERT_FALSE(odd.ok()) << name;
    EXPECT_EQ(odd.error(), system_text(EINVAL));
  }

  // Adding group write makes the folder shared. The error names the folder, and no file is created
  // in it.
  fs::permissions(folder_, fs::perms::group_write, fs::perm_options::add);
  auto shared = ProgramFileWriter::create(folder_, "new.exe");
  ASSERT_FALSE(shared.ok());
  EXPECT_EQ(shared.error(), folder_.string() + ": folder is not private to this user");
  EXPECT_FALSE(fs::exists(folder_ / "new.exe"));
}

}  // namespace
}  // namespace pelora::platform
