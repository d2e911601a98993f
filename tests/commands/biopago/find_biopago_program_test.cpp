#include "commands/biopago/find_biopago_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "../temporary_tree.h"

namespace pelora::commands {
namespace {

namespace fs = std::filesystem;

using FindBiopagoProgram = testing_support::TemporaryTree;

TEST_F(FindBiopagoProgram, TheWholeNameAndTheExtensionDecide) {
  struct Case {
    std::string name;
    bool matches;
  };
  const Case cases[] = {
      {"Biopago.lnk", true},
      {"Bio Pago.lnk", true},
      {"bio-pago.LNK", true},
      {"BIO_PAGO.Lnk", true},
      {"b I-o_P a-G_o.exe", true},
      {"Banco de Venezuela - BioPago BDV.url", true},
      {"abiopagoz.exe", true},
      {"Biopago.desktop", true},
      {"BIOPAGO.DESKTOP", true},
      // Capitals outside ASCII elsewhere in the name.
      {"BIOPAGO ÑANDÚ.LNK", true},
      // Full-width letters fold to full-width small letters.
      {"ＢＩＯＰＡＧＯ.lnk", false},
      // Unicode mappings reach ASCII: İ folds to i, the Kelvin sign to k.
      {"B\u0130OPAGO.lnk", true},
      {"biopago.LN\u212A", true},
      {"biopago .lnk", true},
      {".biopago.lnk", true},
      {"biopago.lnk.txt", false},
      {"biopago.lnk.bak", false},
      {"biopago", false},
      {"biopago.", false},
      {"biopago.lnk.", false},
      {".biopago", false},  // its only dot begins it: no extension
      {"biopago. lnk", false},
      {"biopago.pdf", false},
      {"biopago.ink", false},
      {"bio.pago.lnk", false},
      // Only space, hyphen and underscore are removed.
      {"bio\tpago.lnk", false},
      {"bio\u00A0pago.lnk", false},
      {"bio\u2010pago.lnk", false},
      // Bytes that are not UTF-8 become U+FFFD, which matches nothing.
      {"bio\xFFpago.lnk", false},
      {"biopago\xFF.lnk", true},
      {"biopago.ln\xFF", false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = this->folder("case" + std::to_string(index++));
    const fs::path path = file(folder / c.name);
    const auto found = find_biopago_program(folder, 0);
    if (c.matches) {
      EXPECT_EQ(found, path);
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
    EXPECT_EQ(is_biopago_program_name(path.filename().string()), c.matches);
  }
}

TEST_F(FindBiopagoProgram, FoldersAreSearchedNeverMatchedThemselves) {
  // Link targets shared by the rows; each row's tree is root/caseN/tree.
  file("targets/plain.txt");
  folder("targets/empty");
  file("targets/with-match/inner/biopago.lnk");
  struct Case {
    std::string title;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> links;  // name, link text
    std::string found;                                       // empty: nothing
  };
  const Case cases[] = {
      {"a folder named like the program", {}, {"Biopago.lnk"}, {}, ""},
      {"a folder named like the program holding another shortcut",
       {"Biopago/Acceso directo.lnk"},
       {},
       {},
       ""},
      {"a matching file inside it", {"Biopago/BioPago.lnk"}, {}, {}, "Biopago/BioPago.lnk"},
      {"a link named like the program to a folder",
       {},
       {},
       {{"biopago.lnk", "../../targets/empty"}},
       ""},
      {"a link to a file is judged by its own name",
       {},
       {},
       {{"biopago.lnk", "../../targets/plain.txt"}},
       "biopago.lnk"},
      {"a dangling link counts as a file", {}, {}, {{"biopago.lnk", "missing"}}, "biopago.lnk"},
      {"a link to itself counts as a file",
       {},
       {},
       {{"biopago.lnk", "biopago.lnk"}},
       "biopago.lnk"},
      {"a match through a link to a folder is given by the link's path",
       {},
       {},
       {{"link", "../../targets/with-match"}},
       "link/inner/biopago.lnk"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const fs::path tree = folder("case" + std::to_string(index++) + "/tree");
    for (const auto& name : c.files) file(tree / name);
    for (const auto& name : c.folders) folder(tree / name);
    for (const auto& [name, target] : c.links) fs::create_symlink(target, tree / name);
    const auto found = find_biopago_program(tree, 0);
    if (c.found.empty()) {
      EXPECT_EQ(found, std::nullopt);
    } else {
      EXPECT_EQ(found, tree / c.found);
    }
  }
}

TEST_F(FindBiopagoProgram, AFoldersFilesComeBeforeItsSubFolders) {
  // The file is made first and then enough folders that at least one of them
  // is listed before it, whatever order the file system lists in.
  file("biopago.lnk");
  for (int i = 0; i < 32; ++i) file("sub" + std::to_string(i) + "/biopago.lnk");
  const auto names = listing(root_);
  ASSERT_NE(names.front(), "biopago.lnk") << "no folder is listed before the file";
  EXPECT_EQ(find_biopago_program(root_, 0), root_ / "biopago.lnk");
}

TEST_F(FindBiopagoProgram, SubFoldersAreSearchedDepthFirstInListingOrder) {
  // Each folder holds a deep match; the first folder listed wins even though
  // the other's is shallower.
  file("one/a/b/biopago.lnk");
  file("two/a/b/biopago.lnk");
  file("two/biopago.lnk");
  file("three/biopago.lnk");
  const std::string first = listing(root_).front();
  const fs::path expected =
      first == "one" ? root_ / "one/a/b/biopago.lnk" : root_ / first / "biopago.lnk";
  EXPECT_EQ(find_biopago_program(root_, 0), expected);
}

TEST_F(FindBiopagoProgram, FilesAreExaminedDownToThreeFolderLevels) {
  const struct {
    std::string path;
    unsigned start_depth;
    bool found;
  } cases[] = {
      {"biopago.lnk", 0, true},
      {"a/biopago.lnk", 0, true},
      {"a/b/biopago.lnk", 0, true},
      {"a/b/c/biopago.lnk", 0, true},
      {"a/b/c/d/biopago.lnk", 0, false},
      {"a/b/c/d/e/biopago.lnk", 0, false},
      // Where a search starts deeper, fewer levels remain.
      {"a/biopago.lnk", 3, false},
      {"biopago.lnk", 3, true},
      {"a/b/biopago.lnk", 2, false},
      {"a/biopago.lnk", 2, true},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " from depth " + std::to_string(c.start_depth));
    const fs::path tree = folder("case" + std::to_string(index++));
    const fs::path path = file(tree / c.path);
    const auto found = find_biopago_program(tree, c.start_depth);
    EXPECT_EQ(found, c.found ? std::optional(path) : std::nullopt);
  }
}

TEST_F(FindBiopagoProgram, ALinkLoopEndsAtTheDepthLimit) {
  fs::create_symlink(root_, root_ / "loop");
  file("a/other.lnk");
  fs::create_symlink("..", root_ / "a" / "up");
  EXPECT_EQ(find_biopago_program(root_, 0), std::nullopt);
  // Four levels down by any way, through the loops included.
  file("a/b/c/d/biopago.lnk");
  EXPECT_EQ(find_biopago_program(root_, 0), std::nullopt);
  // Two levels down: reached first through the loop when it is listed first.
  file("a/b/biopago.lnk");
  const auto names = listing(root_);
  const bool loop_first =
      std::find(names.begin(), names.end(), "loop") < std::find(names.begin(), names.end(), "a");
  EXPECT_EQ(find_biopago_program(root_, 0),
            loop_first ? root_ / "loop/a/b/biopago.lnk" : root_ / "a/b/biopago.lnk");
}

TEST_F(FindBiopagoProgram, AMatchTheCheckRefusesIsPassedOverAndTheSearchGoesOn) {
  file("biopago.lnk");
  file("otro.lnk");
  file("a/biopago.desktop");
  file("a/b/Bio Pago.exe");
  std::vector<fs::path> asked;
  const auto found = find_biopago_program(root_, 0, [&](const fs::path& path) {
    asked.push_back(path);
    return path.extension() == ".exe";
  });
  EXPECT_EQ(found, root_ / "a/b/Bio Pago.exe");
  // Only names that match are put to the check, in the search's order.
  EXPECT_EQ(asked, (std::vector<fs::path>{root_ / "biopago.lnk", root_ / "a/biopago.desktop",
                                          root_ / "a/b/Bio Pago.exe"}));
  EXPECT_EQ(find_biopago_program(root_, 0, [](const fs::path&) { return false; }), std::nullopt);
}

TEST_F(FindBiopagoProgram, WhatCannotBeListedFindsNothing) {
  const fs::path plain = file("plain-file.lnk");
  EXPECT_EQ(find_biopago_program(root_ / "missing", 0), std::nullopt);
  EXPECT_EQ(find_biopago_program(plain, 0), std::nullopt);
  EXPECT_EQ(find_biopago_program("", 0), std::nullopt);
}

// Root reads every folder, so the search runs as an unprivileged user in a
// child process that reports through its exit status.
TEST_F(FindBiopagoProgram, FoldersThatMayNotBeReadArePassedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  file("locked/biopago.lnk");
  file("open/biopago.lnk");
  fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root_ / "open",
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root_ / "locked", fs::perms::none);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    const auto found = find_biopago_program(root_, 0);
    _exit(found == root_ / "open/biopago.lnk" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong or no file found; 2: could not drop root";
}

}  // namespace
}  // namespace pelora::commands
