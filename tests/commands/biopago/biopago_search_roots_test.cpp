#include <gtest/gtest.h>
#include <stdlib.h>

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

void set_environment(const std::map<std::string, std::string>& values) {
  for (const char* name : kVariables) {
    if (auto it = values.find(name); it != values.end()) {
      ::setenv(name, it->second.c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
}

std::vector<std::string> as_text(const std::vector<fs::path>& paths) {
  std::vector<std::string> texts;
  for (const auto& path : paths) texts.push_back(path.string());
  return texts;
}

// The desktop folder comes from the system's xdg-user-dir, which reads the
// user's folder settings below XDG_CONFIG_HOME.
TEST_F(BiopagoSearchRoots, LinuxMenusThenDesktopsFromTheEnvironmentOfEachCall) {
  const fs::path plain_config = folder("config-plain");
  const fs::path spanish_config = folder("config-es");
  std::ofstream(spanish_config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n";
  const fs::path moved_config = folder("config-moved");
  std::ofstream(moved_config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"/srv/escritorio\"\n";
  const std::string with_helper = "/usr/bin:/bin";
  const std::string without_helper = folder("empty-bin").string();
  const std::vector<std::string> system_menus = {"/usr/local/share/applications",
                                                 "/usr/share/applications"};
  const auto then = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  struct Case {
    std::string title;
    std::map<std::string, std::string> environment;
    std::vector<std::string> roots;
  };
  const Case cases[] = {
      {"defaults",
       {{"HOME", "/h"}, {"XDG_CONFIG_HOME", plain_config}, {"PATH", with_helper}},
       then(then({"/h/.local/share/applications"}, system_menus), {"/h/Desktop", "/h/Escritorio"})},
      {"a Spanish desktop folder comes first of the desktops",
       {{"HOME", "/h"}, {"XDG_CONFIG_HOME", spanish_config}, {"PATH", with_helper}},
       then(then({"/h/.local/share/applications"}, system_menus), {"/h/Escritorio", "/h/Desktop"})},
      {"a desktop folder elsewhere",
       {{"HOME", "/h"}, {"XDG_CONFIG_HOME", moved_config}, {"PATH", with_helper}},
       then(then({"/h/.local/share/applications"}, system_menus),
            {"/srv/escritorio", "/h/Desktop", "/h/Escritorio"})},
      {"without xdg-user-dir the settings are not read",
       {{"HOME", "/h"}, {"XDG_CONFIG_HOME", moved_config}, {"PATH", without_helper}},
       then(then({"/h/.local/share/applications"}, system_menus), {"/h/Desktop", "/h/Escritorio"})},
      {"the same folder written differently is searched once",
       {{"HOME", "/h/"}, {"XDG_CONFIG_HOME", plain_config}, {"PATH", with_helper}},
       then(then({"/h/.local/share/applications"}, system_menus),
            {"/h//Desktop", "/h/Escritorio"})},
      {"data folders set; empty and relative entries are ignored",
       {{"HOME", "/h"},
        {"XDG_DATA_HOME", "/d"},
        {"XDG_DATA_DIRS", "/s1::relative:/s2/"},
        {"PATH", without_helper}},
       {"/d/applications", "/s1/applications", "/s2/applications", "/h/Desktop", "/h/Escritorio"}},
      {"empty data settings mean the defaults",
       {{"HOME", "/h"}, {"XDG_DATA_HOME", ""}, {"XDG_DATA_DIRS", ""}, {"PATH", without_helper}},
       then(then({"/h/.local/share/applications"}, system_menus), {"/h/Desktop", "/h/Escritorio"})},
      {"a relative user data folder is ignored",
       {{"HOME", "/h"}, {"XDG_DATA_HOME", "data"}, {"PATH", without_helper}},
       then(then({"/h/.local/share/applications"}, system_menus), {"/h/Desktop", "/h/Escritorio"})},
      {"without HOME only the system's menus", {{"PATH", with_helper}}, system_menus},
      {"without HOME, with the user's data folder set",
       {{"XDG_DATA_HOME", "/d"}, {"PATH", with_helper}},
       then({"/d/applications"}, system_menus)},
      {"an empty HOME counts as none", {{"HOME", ""}, {"PATH", with_helper}}, system_menus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    set_environment(c.environment);
    EXPECT_EQ(as_text(biopago_search_roots()), c.roots);
  }
}

TEST(BiopagoProgramExtensions, LinuxAddsDesktopEntriesToTheWindowsKinds) {
  const auto extensions = biopago_program_extensions();
  EXPECT_EQ(std::vector<std::string_view>(extensions.begin(), extensions.end()),
            (std::vector<std::string_view>{"lnk", "exe", "url", "desktop"}));
}

TEST(WindowsBiopagoRoots, StartMenusThenDesktopsPublicLast) {
  using Value = std::optional<std::string>;
  const std::string user_menu = "Microsoft\\Windows\\Start Menu\\Programs";
  const std::string common_menu = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
  const std::string public_desktop = "C:\\Users\\Public\\Desktop";
  struct Case {
    std::string title;
    Value app_data;
    Value user_profile;
    std::vector<std::string> roots;
  };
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
