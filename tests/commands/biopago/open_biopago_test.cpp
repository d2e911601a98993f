/*
 * Tests launch_biopago end to end inside the test's tree. The fixture points HOME, XDG_DATA_DIRS
 * and XDG_CONFIG_HOME into the tree and puts scripts standing in for gio and xdg-open first on
 * PATH. Each script writes its own name and its arguments to a record file. Each test plants
 * files, calls launch_biopago, and compares the JSON-quoted path it answers with the record. Table
 * rows call fresh_folders first, so each row starts with empty home and share folders and no
 * record.
 */
#include "commands/biopago/open_biopago.h"

#include <errno.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "../../support/eventually.h"
#include "../../support/system_text.h"
#include "../temporary_tree.h"

namespace pelora::commands {
namespace {

namespace fs = std::filesystem;

using testing_support::eventually;
using testing_support::system_text;

// The error text expected whenever no root holds an acceptable match; it is compared byte for
// byte.
constexpr std::string_view kNotFound =
    "No encontré el programa del Biopago en esta PC. Ábrelo desde el menú Inicio.";

// A user whose folders all live in the test's tree, with stand-ins for the
// desktop's openers that write down how they were started.
class OpenBiopago : public testing_support::TemporaryTree {
 protected:
  void SetUp() override {
    TemporaryTree::SetUp();
    // With XDG_DATA_HOME unset the user's menu is ~/.local/share/applications, and XDG_DATA_DIRS
    // gives share1 before share2.
    home_ = folder("home");
    bin_ = folder("bin");
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("XDG_DATA_DIRS", (folder("share1").string() + ":" + folder("share2").string()).c_str(),
             1);
    ::setenv("XDG_CONFIG_HOME", folder("config").c_str(), 1);
    ::setenv("PATH", (bin_.string() + ":/usr/bin:/bin").c_str(), 1);
    // Each script writes one line per argument, after the script's own name, into a ".part" file
    // and then renames it. A reader therefore finds either no record or a complete one.
    for (const char* opener : {"gio", "xdg-open"}) {
      const fs::path path = bin_ / opener;
      std::ofstream(path) << "#!/bin/sh\n"
                          << "printf '%s\\n' \"$(basename \"$0\")\" \"$@\" > '" << record_.string()
                          << ".part'\n"
                          << "mv '" << record_.string() << ".part' '" << record_.string() << "'\n";
      // owner_all makes the script executable for the test's user.
      fs::permissions(path, fs::perms::owner_all);
    }
  }

  // How the opener was started: its name, then one argument a line.
  std::string opener_record() {
    // Polls for the record, since launch_biopago returns without waiting for the opener to finish
    // writing. A placeholder is returned so a failed expectation reads plainly.
    if (!eventually([&] { return fs::exists(record_); })) return "(no opener started)";
    std::ifstream in(record_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The record as it stands, empty when no opener has written one.
  std::string opener_record_now() {
    // Checks once without waiting; used where no opener should have started.
    if (!fs::exists(record_)) return "";
    return opener_record();
  }

  // Each row of a table gets a fresh set of the user's and the system's
  // folders.
  void fresh_folders() {
    // Only home, share1 and share2 are recreated, so bin, with the scripts, and config survive.
    // The record is removed so an earlier row's record cannot satisfy this row.
    for (const char* top : {"home", "share1", "share2"}) {
      fs::remove_all(root_ / top);
      folder(top);
    }
    fs::remove(record_);
  }

  // `answered` names the file at `relative`, which `opener` was started on.
  void expect_opened(const std::string& answered, const std::string& relative,
                     const std::string& opener) {
    // The answer must be the JSON string of the absolute path. The record must be the opener's
    // lines followed by that path, so for gio it is "gio", "launch" and then the path.
    const fs::path expected = root_ / relative;
    std::string quoted;
    platform::append_json_string(quoted, expected.string());
    EXPECT_EQ(answered, quoted);
    EXPECT_EQ(opener_record(), opener + "\n" + expected.string() + "\n");
  }

  fs::path home_;
  fs::path bin_;
  // Lives in /tmp, outside the tree, so clearing the tree's folders leaves it alone. The pid in
  // its name keeps concurrent test processes apart.
  fs::path record_ = fs::path("/tmp") / ("biopago-opener-" + std::to_string(::getpid()));

  // The record is outside root_, so it is removed here before the tree's own teardown.
  void TearDown() override {
    fs::remove(record_);
    TemporaryTree::TearDown();
  }
};

TEST_F(OpenBiopago, TheFirstRootWithAMatchDecidesAndItsFileIsOpened) {
  struct Case {
    std::string title;
    std::vector<std::string> planted;
    std::string answer;  // relative to the tree
    std::string opener;
  };
  const std::string wine_entry =
      "home/.local/share/applications/wine/Programs/Biopago/Biopago.desktop";
  // The first root holding a match wins, even over a shallower match in a later root: share1's
  // x/BIOPAGO.DESKTOP beats share2's. ".desktop" entries are started with "gio launch" and other
  // kinds with xdg-open. ~/Desktop comes before ~/Escritorio.
  const Case cases[] = {
      {"the user's menu before the system's menus and the desktops",
       {"home/Desktop/Biopago.lnk", "share1/applications/biopago.desktop", wine_entry},
       wine_entry,
       "gio\nlaunch"},
      {"the system's menus in their order, before the desktops",
       {"home/Desktop/Biopago.lnk", "share2/applications/Bio-Pago.desktop",
        "share1/applications/x/BIOPAGO.DESKTOP"},
       "share1/applications/x/BIOPAGO.DESKTOP",
       "gio\nlaunch"},
      {"a Windows shortcut on the desktop is opened by xdg-open",
       {"home/Desktop/Bio Pago.LNK", "home/Escritorio/biopago.url"},
       "home/Desktop/Bio Pago.LNK",
       "xdg-open"},
      {"the Spanish desktop last",
       {"home/Escritorio/Carpeta/BioPago BDV.url"},
       "home/Escritorio/Carpeta/BioPago BDV.url",
       "xdg-open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fresh_folders();
    for (const auto& path : c.planted) file(path);

    const platform::CommandResult answer = launch_biopago();

    ASSERT_TRUE(answer.ok()) << answer.error();
    expect_opened(answer->text(), c.answer, c.opener);
  }
}

// What a page downloads is data: it is never started, wherever the desktop's
// settings put downloads and whichever way the search reaches them; and a
// launcher outside the menus counts only when the user made it executable.
TEST_F(OpenBiopago, DownloadsAndLaunchersTheUserDidNotMakeAreNeverStarted) {
  struct Case {
    std::string title;
    std::string settings;  // the desktop's folder settings
    std::vector<std::string> files;
    std::vector<std::string> executables;                    // files the user may run
    std::vector<std::pair<std::string, std::string>> links;  // path, link text
    std::string answer;  // relative to the tree; empty: nothing is found
    std::string opener;
  };
  // A desktop set to "$HOME/" is not searched, so files under home never come up. When downloads
  // are on the desktop, nothing anywhere below it counts, executable or not. Links on a desktop
  // that lead into downloads find nothing. ~/Downloads counts as downloads even when it is the
  // desktop. Outside the menus a .desktop needs the owner's execute bit; inside the menus it does
  // not.
  const Case cases[] = {
      {"a desktop set to the home folder is not searched, so neither are its downloads",
       "XDG_DESKTOP_DIR=\"$HOME/\"\n",
       {"home/Downloads/Biopago.lnk", "home/Documentos/biopago.url"},
       {"home/Downloads/biopago.desktop"},
       {},
       "",
       ""},
      {"downloads on the desktop: nothing there counts, the next desktop's shortcut does",
       "XDG_DOWNLOAD_DIR=\"$HOME/Desktop\"\n",
       {"home/Desktop/Biopago.lnk", "home/Escritorio/biopago.url"},
       {"home/Desktop/sub/biopago.desktop"},
       {},
       "home/Escritorio/biopago.url",
       "xdg-open"},
      {"downloads elsewhere, reached through links on the desktop",
       "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n",
       {"home/Descargas/setup.exe", "home/Descargas/dentro/biopago.lnk"},
       {},
       {{"home/Desktop/Biopago.exe", "../Descargas/setup.exe"},
        {"home/Desktop/Descargas", "../Descargas"}},
       "",
       ""},
      {"~/Downloads counts as downloads whatever the settings",
       "XDG_DESKTOP_DIR=\"$HOME/Downloads\"\n",
       {"home/Downloads/Biopago.lnk"},
       {},
       {},
       "",
       ""},
      {"a desktop entry the user did not make executable is passed over",
       "",
       {"home/Desktop/biopago.desktop"},
       {"home/Escritorio/Biopago.desktop"},
       {},
       "home/Escritorio/Biopago.desktop",
       "gio\nlaunch"},
      {"in the menus an entry counts as it is",
       "",
       {"home/.local/share/applications/biopago.desktop"},
       {},
       {},
       "home/.local/share/applications/biopago.desktop",
       "gio\nlaunch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fresh_folders();
    // The row's settings are written and then reloaded, so GLib sees this row's download folder.
    std::ofstream(root_ / "config/user-dirs.dirs") << c.settings;
    g_reload_user_special_dirs_cache();
    for (const auto& path : c.files) file(path);
    for (const auto& path : c.executables) {
      // Adds only the owner's execute bit to the mode the file was created with.
      fs::permissions(file(path), fs::perms::owner_exec, fs::perm_options::add);
    }
    for (const auto& [path, target] : c.links) {
      // A link may sit in a folder no planted file created, so its parent is made first.
      fs::create_directories((root_ / path).parent_path());
      fs::create_symlink(target, root_ / path);
    }

    const platform::CommandResult answer = launch_biopago();

    // Success is expected exactly when the row names an answer.
    EXPECT_EQ(answer.ok(), !c.answer.empty());
    const std::string got = answer.ok() ? answer->text() : answer.error();
    if (c.answer.empty()) {
      // A miss must give the sentence and leave no record; the record is checked once, with no
      // waiting.
      EXPECT_EQ(got, kNotFound);
      EXPECT_EQ(opener_record_now(), "");
      continue;
    }
    expect_opened(got, c.answer, c.opener);
  }
}

// Each plant misses for its own reason: a wrong extension, a folder named like the program that
// holds some other shortcut, a match four folders below a menu root, and an entry with another
// name.
TEST_F(OpenBiopago, NothingFoundIsAnsweredWithTheSentenceAndNothingIsStarted) {
  file("home/Desktop/Biopago.pdf");
  file("home/Desktop/Biopago/Acceso.lnk");
  file("home/.local/share/applications/a/b/c/d/biopago.desktop");
  file("share1/applications/Otro.desktop");
  const platform::CommandResult answer = launch_biopago();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), kNotFound);
  EXPECT_FALSE(fs::exists(record_));
}

// With no opener on PATH the answer is the platform's "program not found".
TEST_F(OpenBiopago, AFailedStartIsAnsweredWithThePlatformsText) {
  file("home/Desktop/Biopago.lnk");
  ::setenv("PATH", folder("empty-bin").c_str(), 1);
  platform::CommandResult answer = launch_biopago();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "program not found");

  // Only xdg-open is made unexecutable, since a .lnk is opened with xdg-open; starting it then
  // fails with EACCES.
  fs::permissions(bin_ / "xdg-open", fs::perms::owner_read | fs::perms::owner_write);
  ::setenv("PATH", bin_.c_str(), 1);
  answer = launch_biopago();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), system_text(EACCES));

  // Found, but its interpreter is missing: that is no "program not found".
  std::ofstream(bin_ / "xdg-open") << "#!/nonexistent/pelora-interpreter\n";
  // The script is now executable but names a missing interpreter. Starting it fails with ENOENT
  // from the system, which is distinct from not finding the opener on PATH.
  fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
  answer = launch_biopago();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), system_text(ENOENT));
}

// Bytes F1 and FA are not valid UTF-8. The literal is split after \xF1 because a hex escape would
// otherwise absorb the "a" that follows.
TEST_F(OpenBiopago, ThePathIsAnsweredAsTextWithUnicodeForWhatIsNot) {
  file(
      "home/Desktop/Biopago \xF1"
      "and\xFA.lnk");
  const platform::CommandResult answer = launch_biopago();
  ASSERT_TRUE(answer.ok()) << answer.error();
  std::string quoted;
  // In the answer each invalid byte becomes U+FFFD, while the record shows the opener receives the
  // name's original bytes.
  platform::append_json_string(quoted, (home_ / "Desktop/Biopago \uFFFD"
                                                "and\uFFFD.lnk")
                                           .string());
  EXPECT_EQ(answer->text(), quoted);
  // The opener gets the file's real name.
  EXPECT_EQ(opener_record(), "xdg-open\n" +
                                 (home_ / "Desktop/Biopago \xF1"
                                          "and\xFA.lnk")
                                     .string() +
                                 "\n");
}

}  // namespace
}  // namespace pelora::commands
