// Downloads that pages start in real web views: where they land, and that no
// file that was there before is replaced or deleted.

#include "platform/gtk/download_guard.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../support/own_process.h"
#include "harness.h"
#include "platform/posix/download_folder.h"

namespace pelora::test {
namespace {

namespace fs = std::filesystem;

// A home folder of the test's own, with the desktop's folder settings given
// by `user_dirs` (none when empty). Set before GLib first reads them: GLib
// learns the home folder once per process, so a test with a home of its own
// runs in a process of its own.
class TestHome {
 public:
  explicit TestHome(const std::string& user_dirs = "") {
    std::string pattern = fs::temp_directory_path().string() + "/downloads-home-XXXXXX";
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ / "config");
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    configure(user_dirs);
  }
  ~TestHome() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void configure(const std::string& user_dirs) {
    std::ofstream(root_ / "config/user-dirs.dirs") << user_dirs;
    g_reload_user_special_dirs_cache();
  }
  const fs::path& path() const { return root_; }

 private:
  fs::path root_;
};

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = contents(entry.path());
  }
  return files;
}

TEST(DownloadFolder, IsTheConfiguredOneUnlessThatIsHome) {
  PELORA_RUN_IN_OWN_PROCESS();
  // One home serves all rows, since GLib learns it only once.
  TestHome home;
  const std::string downloads = (home.path() / "Downloads").string();
  const std::pair<std::string, std::string> rows[] = {
      {"", downloads},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", downloads},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", downloads},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n", (home.path() / "Descargas").string()},
      {"XDG_DOWNLOAD_DIR=\"/srv/compartido\"\n", "/srv/compartido"},
  };
  for (const auto& [user_dirs, folder] : rows) {
    SCOPED_TRACE(user_dirs);
    home.configure(user_dirs);
    EXPECT_EQ(platform::download_folder(), folder);
  }
}

// The page saves `name` with `text` through a link with a download name, once
// per entry, one after the other, `pause_ms` apart.
std::string saving_page(const std::string& name, const std::vector<std::string>& texts,
                        int pause_ms = 300) {
  std::string script = "const texts = [";
  for (const auto& text : texts) script += "'" + text + "',";
  script += R"JS(];
    for (const text of texts) {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([text], {type: 'text/csv'}));
      link.download = ')JS" +
            name + R"JS(';
      document.body.appendChild(link);
      link.click();
      await new Promise((resolve) => setTimeout(resolve, )JS" +
            std::to_string(pause_ms) + R"JS());
    }
  )JS";
  return page(script);
}

// Ends the run once `expected` downloads have ended, whichever way; a test
// may also act on each download as it starts.
struct DownloadWatch {
  int expected = 0;
  int ended = 0;
  int failed = 0;
  App* app = nullptr;
  std::function<void(WebKitDownload*)> on_destination;

  void attach(TestApp& test) {
    test.setup = [this](App& running) -> platform::Result<void> {
      app = &running;
      WebKitWebContext* context = webkit_web_view_get_context(find_web_view("main"));
      g_signal_connect(context, "download-started",
                       G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
                         g_signal_connect(download, "created-destination",
                                          G_CALLBACK(+[](WebKitDownload* d, gchar*, gpointer w) {
                                            auto* watch = static_cast<DownloadWatch*>(w);
                                            if (watch->on_destination) watch->on_destination(d);
                                          }),
                                          data);
                         g_signal_connect(download, "failed",
                                          G_CALLBACK(+[](WebKitDownload*, GError*, gpointer w) {
                                            ++static_cast<DownloadWatch*>(w)->failed;
                                          }),
                                          data);
                         g_signal_connect(download, "finished",
                                          G_CALLBACK(+[](WebKitDownload*, gpointer w) {
                                            auto* watch = static_cast<DownloadWatch*>(w);
                                            if (++watch->ended == watch->expected) {
                                              watch->app->request_exit(0);
                                            }
                                          }),
                                          data);
                       }),
                       this);
      return platform::success();
    };
  }
};

// Runs the page until `downloads` downloads have ended, all of them saved.
void run_until_saved(TestApp& test, int downloads) {
  DownloadWatch watch;
  watch.expected = downloads;
  watch.attach(test);
  ASSERT_EQ(test.run(), 0);
  EXPECT_EQ(watch.failed, 0);
}

TEST(DownloadGuard, ASavedNameThatExistsGetsTheNextFreeNumber) {
  PELORA_RUN_IN_OWN_PROCESS();
  const TestHome home;
  const fs::path downloads = home.path() / "Downloads";
  fs::create_directories(downloads);
  std::ofstream(downloads / "reporte.csv") << "del usuario";
  std::ofstream(downloads / "reporte (2).csv") << "también del usuario";

  TestApp test({{"/index.html", saving_page("reporte.csv", {"primera", "segunda", "tercera"})}});
  ASSERT_NO_FATAL_FAILURE(run_until_saved(test, 3));
  const std::map<std::string, std::string> expected = {
      {"reporte.csv", "del usuario"},
      {"reporte (1).csv", "primera"},
      {"reporte (2).csv", "también del usuario"},
      {"reporte (3).csv", "segunda"},
      {"reporte (4).csv", "tercera"},
  };
  EXPECT_EQ(folder_contents(downloads), expected);
  EXPECT_FALSE(fs::exists(home.path() / "reporte.csv")) << "nothing lands in the home folder";
}

TEST(DownloadGuard, TheEnginesWorkFilesOfANameAreTheUsersToo) {
  // A download from the network is written to "<name>.wkdownload", and a file
  // that was there is kept as "<name>.wkdownload~" over whatever had that
  // name: a name is free only when both of those are free too.
  struct Case {
    std::string title;
    std::map<std::string, std::string> before;
    std::string saved_as;
  };
  const Case cases[] = {
      {"the work file", {{"reporte.csv.wkdownload", "a medias"}}, "reporte (1).csv"},
      {"its backup", {{"reporte.csv.wkdownload~", "respaldo"}}, "reporte (1).csv"},
      {"both, and the next number's work file",
       {{"reporte.csv.wkdownload", "a medias"},
        {"reporte.csv.wkdownload~", "respaldo"},
        {"reporte (1).csv.wkdownload", "otra"}},
       "reporte (2).csv"},
  };
  // GLib learns the home folder once per process, so one home serves all rows.
  const TestHome home;
  const fs::path downloads = home.path() / "Downloads";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(downloads);
    fs::create_directories(downloads);
    for (const auto& [name, text] : c.before) std::ofstream(downloads / name) << text;

    TestApp test({{"/index.html", saving_page("reporte.csv", {"nueva"})}});
    ASSERT_NO_FATAL_FAILURE(run_until_saved(test, 1));
    std::map<std::string, std::string> expected = c.before;
    expected[c.saved_as] = "nueva";
    EXPECT_EQ(folder_contents(downloads), expected);
  }
}

TEST(DownloadGuard, DownloadsAPageStartsBeforeItIsDrawnAreAllSaved) {
  // A hidden window's page is never drawn, so a move away from it would be
  // held for as long as the shell ever holds one: the downloads it starts
  // meanwhile, one after the other, must all be saved.
  PELORA_RUN_IN_OWN_PROCESS();
  const TestHome home;
  TestApp test({{"/index.html", saving_page("lote.csv", {"uno", "dos", "tres"}, 150)}});
  test.context.windows.front().visible = false;
  ASSERT_NO_FATAL_FAILURE(run_until_saved(test, 3));
  const std::map<std::string, std::string> expected = {
      {"lote.csv", "uno"}, {"lote (1).csv", "dos"}, {"lote (2).csv", "tres"}};
  EXPECT_EQ(folder_contents(home.path() / "Downloads"), expected);
}

TEST(DownloadGuard, TheFolderIsCreatedAndASuggestedPathStaysInside) {
  PELORA_RUN_IN_OWN_PROCESS();
  const TestHome home;
  TestApp test({{"/index.html", saving_page("../fuera.csv", {"dentro"})}});
  DownloadWatch watch;
  watch.expected = 1;
  watch.attach(test);
  ASSERT_EQ(test.run(), 0);

  const auto saved = folder_contents(home.path() / "Downloads");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.begin()->second, "dentro");
  EXPECT_EQ(saved.begin()->first.find('/'), std::string::npos);
  EXPECT_FALSE(fs::exists(home.path() / "fuera.csv"));
}

TEST(DownloadGuard, AFailedDownloadTakesOnlyItsOwnFile) {
  PELORA_RUN_IN_OWN_PROCESS();
  const TestHome home;
  const fs::path downloads = home.path() / "Downloads";
  fs::create_directories(downloads);
  std::ofstream(downloads / "reporte.csv") << "del usuario";

  TestApp test({{"/index.html", saving_page("reporte.csv", {"cancelada"})}});
  DownloadWatch watch;
  watch.expected = 1;
  watch.on_destination = [](WebKitDownload* download) { webkit_download_cancel(download); };
  watch.attach(test);
  ASSERT_EQ(test.run(), 0);

  EXPECT_EQ(watch.failed, 1);
  const std::map<std::string, std::string> expected = {{"reporte.csv", "del usuario"}};
  EXPECT_EQ(folder_contents(downloads), expected);
}

}  // namespace
}  // namespace pelora::test
