/*
 * Tests the folders the biopago commands search and the rules around them. These cover the Linux
 * menu and desktop roots, taken from the environment and the xdg user-dir settings at each call,
 * and the download folders, taken from GLib's cached settings. They also cover the trust rule for
 * launchers, the list of program extensions and the Windows roots built from two optional values.
 * Each test runs a table of rows under SCOPED_TRACE. The Linux rows write every variable in
 * kVariables before each call, so no row sees a value left by the one before. TemporaryTree
 * supplies folder() and root_ for the files the rows need.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>

#include "commands/biopago/biopago_places.h"
#include "commands/biopago/windows_biopago_roots.h"
#include "../temporary_tree.h"

namespace pelora::commands {
namespace {

namespace fs = std::filesystem;

using BiopagoSearchRoots = testing_support::TemporaryTree;

// Rows set these variables; a variable a row leaves out is unset.
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
                                  "PATH"};

// The loop walks kVariables rather than the map, so a key outside that list is never set. Each
// listed variable ends either set to the row's value or unset.
void set_environment(const std::map<std::string, std::string>& values) {
  for (const char* name : kVariables) {
    if (auto it = values.find(name); it != values.end()) {
      ::setenv(name, it->second.c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
}

// The roots as text, a desktop's marked: "desktop " and its folder.
std::vector<std::string> as_text(const std::vector<BiopagoSearchRoot>& roots) {
  std::vector<std::string> texts;
  for (const auto& root : roots) {
    // A root that does not trust launchers is a desktop, so it prints as "desktop /h/Desktop";
    // menus print as a bare folder.
    texts.push_back((root.trusts_launchers ? "" : "desktop ") + root.folder.string());
  }
  return texts;
}

// The desktop folder comes from the system's xdg-user-dir, which reads the
// user's folder settings below XDG_CONFIG_HOME.
TEST_F(BiopagoSearchRoots, LinuxMenusThenDesktopsFromTheEnvironmentOfEachCall) {
  // Makes a config folder holding user-dirs.dirs with the given text and returns the folder, ready
  // to be used as XDG_CONFIG_HOME.
  const auto settings = [this](const std::string& name, const std::string& text) {
    const fs::path config = folder(name);
    std::ofstream(config / "user-dirs.dirs") << text;
    return config.string();
  };
  // A config folder with no settings file. Rows that use it expect only ~/Desktop and ~/Escritorio
  // as desktops.
  const std::string plain_config = folder("config-plain").string();
  const std::string spanish_config =
      settings("config-es", "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n");
  const std::string moved_config =
      settings("config-moved", "XDG_DESKTOP_DIR=\"/srv/escritorio\"\n");
  // What xdg-user-dirs-update writes when ~/Desktop is missing.
  const std::string home_config = settings("config-home", "XDG_DESKTOP_DIR=\"$HOME/\"\n");
  // "$HOME" without the trailing slash, used with HOME "/h/", so the home comparison must not
  // depend on how the slashes are written.
  const std::string bare_home_config = settings("config-bare-home", "XDG_DESKTOP_DIR=\"$HOME\"\n");
  // A home whose ~/Desktop is a link to the home folder itself.
  const fs::path linked_home = folder("linked-home");
  // The link text "." makes Desktop resolve to linked_home itself. Because that check follows the
  // link, this row needs a real folder where the others can use "/h".
  fs::create_symlink(".", linked_home / "Desktop");
  // Rows that use with_helper expect the settings to be read, so xdg-user-dir must be found in
  // /usr/bin or /bin. without_helper is an empty folder, so no helper is on PATH.
  const std::string with_helper = "/usr/bin:/bin";
  const std::string without_helper = folder("empty-bin").string();
  // The two folders expected when XDG_DATA_DIRS is unset or empty, each with "applications"
  // appended.
  const std::vector<std::string> system_menus = {"/usr/local/share/applications",
                                                 "/usr/share/applications"};
  // Concatenates; `a` is taken by value so it can be extended and returned.
  const auto then = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Prefixes each folder the same way as_text marks a desktop root.
  const auto desktops = [](std::vector<std::string> folders) {
    for (auto& folder : folders) folder = "desktop " + folder;
    return folders;
  };

  struct Case {
    std::string title;
    std::map<std::string, std::string> environment;
    std::vector<std::string> roots;
  };
  // The expected order is the user's menu, the system's menus, then the desktops. A desktop named
  // in the settings comes first, then ~/Desktop and ~/Escritorio unless already listed: the
  // Spanish row puts /h/Escritorio first and does not repeat it. A setting equal to home, or a
  // Desktop that links to home, is dropped. XDG_DATA_DIRS "/s1::relative:/s2/" keeps only /s1 and
  // /s2, and a missing or empty HOME leaves only the data-folder menus.
  const Case cases[] = {
      {"defaults",
       {{"HOME", "/h"}, {"XDG_CONFIG_HOME", plain_config}, {"PATH", with_helper}},
       then(then({"/h/.local/share/applications"}, system_menus),
            desktops({"/h/Desktop", "/h/Escritorio"}))},
      {"a Spanish desktop folder comes first of the desktops",
       {{"HOME", "/h"}, {"XDG_CONFIG_HOME", spanish_config}, {"PATH", with_helper}},
       then(then({"/h/.local/share/applications"}, system_menus),
            desktops({"/h/Escritorio", "/h/Desktop"}))},
      {"a desktop folder elsewhere",
       {{"HOME", "/h"}, {"XDG_CONFIG_HOME", moved_config}, {"PATH", with_helper}},
       then(then({"/h/.local/share/applications"}, system_menus),
            desktops({"/srv/escritorio", "/h/Desktop", "/h/Escritorio"}))},
      {"a desktop setting that is the home folder is not searched",
       {{"HOME", "/h"}, {"XDG_CONFIG_HOME", home_config}, {"PATH", with_helper}},
       then(then({"/h/.local/share/applications"}, system_menus),
            desktops({"/h/Desktop", "/h/Escritorio"}))},
      {"nor one that names it without the slash",
       {{"HOME", "/h/"}, {"XDG_CONFIG_HOME", bare_home_config}, {"PATH", with_helper}},
       then(then({"/h/.local/share/applications"}, system_menus),
            desktops({"/h/Desktop", "/h/Escritorio"}))},
      {"nor a desktop folder that is a link to the home folder",
       {{"HOME", linked_home.string()}, {"XDG_CONFIG_HOME", plain_config}, {"PATH", with_helper}},
       then(then({(linked_home / ".local/share/applications").string()}, system_menus),
            desktops({(linked_home / "Escritorio").string()}))},
      {"without xdg-user-dir the settings are not read",
       {{"HOME", "/h"}, {"XDG_CONFIG_HOME", moved_config}, {"PATH", without_helper}},
       then(then({"/h/.local/share/applications"}, system_menus),
            desktops({"/h/Desktop", "/h/Escritorio"}))},
      {"the same folder written differently is searched once",
       {{"HOME", "/h/"}, {"XDG_CONFIG_HOME", plain_config}, {"PATH", with_helper}},
       then(then({"/h/.local/share/applications"}, system_menus),
            desktops({"/h//Desktop", "/h/Escritorio"}))},
      {"data folders set; empty and relative entries are ignored",
       {{"HOME", "/h"},
        {"XDG_DATA_HOME", "/d"},
        {"XDG_DATA_DIRS", "/s1::relative:/s2/"},
        {"PATH", without_helper}},
       then({"/d/applications", "/s1/applications", "/s2/applications"},
            desktops({"/h/Desktop", "/h/Escritorio"}))},
      {"empty data settings mean the defaults",
       {{"HOME", "/h"}, {"XDG_DATA_HOME", ""}, {"XDG_DATA_DIRS", ""}, {"PATH", without_helper}},
       then(then({"/h/.local/share/applications"}, system_menus),
            desktops({"/h/Desktop", "/h/Escritorio"}))},
      {"a relative user data folder is ignored",
       {{"HOME", "/h"}, {"XDG_DATA_HOME", "data"}, {"PATH", without_helper}},
       then(then({"/h/.local/share/applications"}, system_menus),
            desktops({"/h/Desktop", "/h/Escritorio"}))},
      {"without HOME only the system's menus", {{"PATH", with_helper}}, system_menus},
      {"without HOME, with the user's data folder set",
       {{"XDG_DATA_HOME", "/d"}, {"PATH", with_helper}},
       then({"/d/applications"}, system_menus)},
      {"an empty HOME counts as none", {{"HOME", ""}, {"PATH", with_helper}}, system_menus},
  };
  // The roots are computed afresh for each row, so a result from an earlier environment must not
  // carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    set_environment(c.environment);
    EXPECT_EQ(as_text(biopago_search_roots()), c.roots);
  }
}

// GLib reads the home folder and the settings' folder once per process, and
// the settings themselves until told to read them again: one home serves all
// rows.
TEST_F(BiopagoSearchRoots, DownloadFoldersAreWhereThisRunSavesAndWhereTheSettingsSay) {
  // One home and one config folder serve every row, because GLib keeps the first ones it reads for
  // the whole process.
  const fs::path home = folder("home");
  const fs::path config = folder("config");
  const std::string downloads = (home / "Downloads").string();
  const std::string without_helper = folder("empty-bin").string();
  struct Case {
    std::string title;
    std::string settings;
    bool read_again;  // whether this run's download folder follows the settings
    std::string path;
    std::vector<std::string> folders;
  };
  // ~/Downloads always comes last. A settings folder other than home comes before it, and "$HOME/"
  // collapses into ~/Downloads. Without xdg-user-dir the row still expects /srv/descargas, because
  // GLib reads the file itself. In the last row GLib still holds /srv/descargas from the row
  // before, while the file now says /srv/nuevas. Both are listed, the cached one first.
  const Case cases[] = {
      {"no setting", "", true, "/usr/bin:/bin", {downloads}},
      {"on the desktop",
       "XDG_DOWNLOAD_DIR=\"$HOME/Desktop\"\n",
       true,
       "/usr/bin:/bin",
       {(home / "Desktop").string(), downloads}},
      {"a setting that is the home folder means ~/Downloads",
       "XDG_DOWNLOAD_DIR=\"$HOME/\"\n",
       true,
       "/usr/bin:/bin",
       {downloads}},
      {"elsewhere",
       "XDG_DOWNLOAD_DIR=\"/srv/descargas\"\n",
       true,
       "/usr/bin:/bin",
       {"/srv/descargas", downloads}},
      {"without xdg-user-dir, where this run saves",
       "XDG_DOWNLOAD_DIR=\"/srv/descargas\"\n",
       true,
       without_helper,
       {"/srv/descargas", downloads}},
      {"settings changed since this run's first download",
       "XDG_DOWNLOAD_DIR=\"/srv/nuevas\"\n",
       false,
       "/usr/bin:/bin",
       {"/srv/descargas", "/srv/nuevas", downloads}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Only PATH changes between rows; HOME and XDG_CONFIG_HOME stay fixed, as the test's comment
    // requires.
    set_environment(
        {{"HOME", home.string()}, {"XDG_CONFIG_HOME", config.string()}, {"PATH", c.path}});
    // Rewrites the file every row; an empty settings text leaves an empty file.
    std::ofstream(config / "user-dirs.dirs") << c.settings;
    // Makes GLib read user-dirs.dirs again. Rows that skip this call keep the value GLib read
    // earlier.
    if (c.read_again) g_reload_user_special_dirs_cache();
    std::vector<std::string> folders;
    for (const fs::path& folder : biopago_download_folders()) folders.push_back(folder.string());
    EXPECT_EQ(folders, c.folders);
  }
}

// The rule the desktops apply to a launcher outside their menus.
TEST_F(BiopagoSearchRoots, ALauncherCountsOnlyWhenTheUserMadeItExecutable) {
  // mode is applied to the target, other_owner hands the target to another user, and trusted is
  // the expected answer for `name`.
  struct Case {
    std::string name;
    fs::perms mode;
    bool other_owner;
    std::string link_to;  // when set, `name` is a link to this file of the tree
    bool trusted;
  };
  using fs::perms;
  // readable is 0644 and executable is 0755.
  const perms readable =
      perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
  const perms executable = readable | perms::owner_exec | perms::group_exec | perms::others_exec;
  // The owner's execute bit decides, and the execute bits for group and others alone do not.
  // "CAPITALS.DESKTOP" is refused while "shortcut.lnk" passes, so an upper-case extension is still
  // treated as a desktop entry. Links are judged by their target's mode, and a dangling link is
  // refused.
  const Case cases[] = {
      {"downloaded.desktop", readable, false, "", false},
      {"mine.desktop", executable, false, "", true},
      {"owner-only.desktop", readable | perms::owner_exec, false, "", true},
      {"others-only.desktop", readable | perms::group_exec | perms::others_exec, false, "", false},
      {"CAPITALS.DESKTOP", readable, false, "", false},
      {"someone-elses.desktop", executable, true, "", false},
      {"link-to-mine.desktop", executable, false, "mine-target.desktop", true},
      {"link-to-download.desktop", readable, false, "download-target.desktop", false},
      {"dangling.desktop", executable, false, "missing.desktop", false},
      // Other kinds are opened by the program registered for them, as any
      // file is.
      {"shortcut.lnk", readable, false, "", true},
  };
  const bool as_root = ::geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only root can change a file's owner, so these rows are skipped for any other user.
    if (c.other_owner && !as_root) continue;  // only root gives a file away
    fs::path path = root_ / c.name;
    // The target is the named file itself, or a sibling named by link_to when the row is a link.
    const fs::path target = c.link_to.empty() ? path : root_ / c.link_to;
    // missing.desktop is never created, so that link dangles.
    if (c.link_to != "missing.desktop") {
      std::ofstream(target) << "[Desktop Entry]\n";
      fs::permissions(target, c.mode);
    }
    // The link text is the bare file name, resolved relative to the folder that holds the link.
    if (target != path) fs::create_symlink(target.filename(), path);
    if (c.other_owner) {
      // Gives the target to a user and group other than the test's own, so the launcher is no
      // longer the test user's file.
      ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(biopago_launcher_is_trusted(path), c.trusted);
  }
}

// The three Windows kinds come first in this order, then "desktop".
TEST(BiopagoProgramExtensions, LinuxAddsDesktopEntriesToTheWindowsKinds) {
  const auto extensions = biopago_program_extensions();
  EXPECT_EQ(std::vector<std::string_view>(extensions.begin(), extensions.end()),
            (std::vector<std::string_view>{"lnk", "exe", "url", "desktop"}));
}

// windows_biopago_roots reads no environment: the APPDATA and USERPROFILE values come in as
// arguments.
TEST(WindowsBiopagoRoots, StartMenusThenDesktopsPublicLast) {
  using Value = std::optional<std::string>;
  // The relative tail that is joined onto APPDATA.
  const std::string user_menu = "Microsoft\\Windows\\Start Menu\\Programs";
  const std::string common_menu = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
  const std::string public_desktop = "C:\\Users\\Public\\Desktop";
  struct Case {
    std::string title;
    Value app_data;
    Value user_profile;
    std::vector<std::string> roots;
  };
  // A separator is added only when the value does not already end with one. "C:/Users/Ana/" keeps
  // its forward slash and then gets "OneDrive\\Desktop". An empty string keeps each root as a bare
  // relative part, but nullopt drops it. A bare drive such as "E:" gets no separator, giving
  // drive-relative paths like "E:Microsoft\\...". The common Start menu and the public desktop are
  // fixed and always present.
  const Case cases[] = {
      {"both set",
       "C:\\Users\\Ana\\AppData\\Roaming",
       "C:\\Users\\Ana",
       {"C:\\Users\\Ana\\AppData\\Roaming\\" + user_menu, common_menu, "C:\\Users\\Ana\\Desktop",
        "C:\\Users\\Ana\\OneDrive\\Desktop", "C:\\Users\\Ana\\OneDrive\\Escritorio",
        public_desktop}},
      {"no USERPROFILE: the two Start menus and the public desktop",
       "C:\\Users\\Ana\\AppData\\Roaming",
       std::nullopt,
       {"C:\\Users\\Ana\\AppData\\Roaming\\" + user_menu, common_menu, public_desktop}},
      {"no APPDATA",
       std::nullopt,
       "D:\\Perfiles\\José Núñez",
       {common_menu, "D:\\Perfiles\\José Núñez\\Desktop",
        "D:\\Perfiles\\José Núñez\\OneDrive\\Desktop",
        "D:\\Perfiles\\José Núñez\\OneDrive\\Escritorio", public_desktop}},
      {"neither", std::nullopt, std::nullopt, {common_menu, public_desktop}},
      {"values that end with a separator get no second one",
       "C:\\Roaming\\",
       "C:/Users/Ana/",
       {"C:\\Roaming\\" + user_menu, common_menu, "C:/Users/Ana/Desktop",
        "C:/Users/Ana/OneDrive\\Desktop", "C:/Users/Ana/OneDrive\\Escritorio", public_desktop}},
      {"empty values leave the relative parts, from the working folder",
       "",
       "",
       {user_menu, common_menu, "Desktop", "OneDrive\\Desktop", "OneDrive\\Escritorio",
        public_desktop}},
      {"a bare drive names its current folder",
       "E:",
       "e:",
       {"E:" + user_menu, common_menu, "e:Desktop", "e:OneDrive\\Desktop", "e:OneDrive\\Escritorio",
        public_desktop}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(windows_biopago_roots(c.app_data, c.user_profile), c.roots);
  }
}

}  // namespace
}  // namespace pelora::commands
