#pragma once
// A real application with real web views for the framework's tests: pages
// come from an in-memory asset provider, report back through the page API
// command "report", and a watchdog ends a run that would otherwise hang.

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/framework/app.h"

namespace pelora::test {

using platform::App;
using platform::AppContext;
using platform::Invocation;

class MapAssets final : public platform::AssetProvider {
 public:
  explicit MapAssets(const std::map<std::string, std::string>& files)
      : files_(files.begin(), files.end()) {}
  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const override;
  std::vector<std::string> csp_hashes_for_page(std::string_view) const override { return {}; }
  std::vector<std::string> requested() const;

 private:
  std::map<std::string, std::string, std::less<>> files_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> requested_;
};

struct SeenAccess {
  std::string command;
  platform::Caller caller;
};

struct Report {
  std::string text;  // the payload's JSON
  platform::Caller caller;
};

// A small visible window on the local origin.
platform::WindowSpec test_window(std::string label = "main", std::string url = "index.html");

// Exit code of a run that the watchdog had to end.
inline constexpr int kWatchdogExit = 124;

class TestApp {
 public:
  explicit TestApp(std::map<std::string, std::string> files);
  ~TestApp();

  // Main window "main" at `url` with the page API; more windows may be added.
  AppContext context;
  std::shared_ptr<MapAssets> assets;
  // Decides page calls; every call is recorded in `seen_access` first.
  std::function<bool(const platform::AccessRequest&)> allow = [](const auto&) { return true; };
  // Test commands by name; "report" is built in and records in `reports`.
  std::map<std::string, std::function<void(Invocation&)>> commands;
  // Called on the main thread after each report; returns true to end the run.
  std::function<bool(const std::vector<Report>&)> done_when;
  std::function<platform::Result<void>(App&)> setup;
  std::vector<std::unique_ptr<platform::Plugin>> plugins;

  // "main" is made by `setup` rather than at start, with `options` (a
  // navigation filter, init scripts); `on_app` learns the application first.
  void make_main_in_setup(platform::WebViewOptions options, std::function<void(App&)> on_app = {});

  // Builds and runs the application; returns its exit code.
  int run(int watchdog_seconds = 20);

  App& app() { return *app_; }
  std::vector<std::string> handled;  // commands that reached the handler
  std::vector<SeenAccess> seen_access;
  std::vector<Report> reports;
  std::string invoke_key;

 private:
  std::unique_ptr<platform::RunningApp> app_;
};

// The web view of the window with `label`, found through GTK's toplevels.
WebKitWebView* find_web_view(const std::string& label);

// Runs `script` in the view and hands its result, as a string, to `then`.
void evaluate(WebKitWebView* view, const std::string& script,
              std::function<void(std::string)> then);

// A one-page HTML document with an inline module script.
std::string page(const std::string& script, const std::string& body = "");

// Page script that allocates until `condition` (a script expression) holds or
// about four seconds have passed: the engine collects garbage as pages
// allocate, and a FinalizationRegistry tells the page what it collected.
std::string allocate_until(const std::string& condition);

// A minimal HTTP server on 127.0.0.1 that answers every request with `html`;
// HTTPS when given a PEM certificate and key.
class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::string html, const std::string& cert_file = "",
                              const std::string& key_file = "");
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
  std::string origin() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelora::test
