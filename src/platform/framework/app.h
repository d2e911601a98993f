#pragma once
// The application framework: windows with one web view each, a command bridge
// from page script to native handlers, the local asset protocol and the main
// thread's event loop. Backends (GTK + WebKitGTK here) implement App and
// Window; everything above this layer sees only these interfaces.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/app_handle.h"
#include "platform/framework/assets.h"
#include "platform/framework/invocation.h"
#include "platform/framework/result.h"
#include "platform/url/url.h"

namespace pelora::platform {

struct WindowSpec {
  std::string label;
  // A path on the local asset origin ("index.html") or an absolute URL.
  std::string url = "index.html";
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool maximized = false;
  bool always_on_top = false;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool create_at_start = true;
  // Addresses the window's pages are expected to go to as soon as they load
  // (a start page that moves on at once): their servers' connections are
  // opened while the window is being created, so that the navigation finds
  // one ready. Only http and https addresses; nothing is requested.
  std::vector<std::string> preconnect;
};

struct InitScript {
  std::string source;
  bool main_frame_only = true;  // otherwise every frame, iframes included
};

enum class NavigationDecision { allow, cancel };

// The document a web view shows in its top-level frame, as a navigation
// filter may consult it.
class TopDocument {
 public:
  virtual ~TopDocument() = default;
  // Runs `script` in the top document, in a script world of the shell's own
  // whose objects the page's scripts neither see nor replace, and later, on
  // the main thread, hands `done` the script's value if it is a string;
  // nothing if it is any other value, the script threw, or the view went.
  virtual void read(std::string script, std::function<void(std::optional<std::string>)> done) = 0;
};

// One navigation of a web view, as its filter sees it: the engine-normalised
// address. The engine says neither which frame navigates nor which document
// asked; a filter that trusts only the top document reads it there.
struct Navigation {
  const Url& url;
  TopDocument& top_document;
};

// Called on the main thread for every navigation of the web view, the start
// page and the navigations of frames included.
using NavigationFilter = std::function<NavigationDecision(const Navigation&)>;

// What a window's web view gets beyond its WindowSpec.
struct WebViewOptions {
  std::vector<InitScript> init_scripts;
  NavigationFilter navigation_filter;
  // Whether pages receive the page API object.
  bool page_api = true;
  // Called on the main thread once the web view is destroyed.
  std::function<void()> on_destroyed;
};

// The user's consent, given in another process, for this one to bring a
// window to the foreground: what the desktop handed the process the user
// started (a startup-notification id on X11, an activation token on Wayland)
// and the time of the user's action there, 0 when unknown.
struct ForegroundPermission {
  std::string startup_id;
  std::string activation_token;
  std::uint32_t user_time = 0;

  bool operator==(const ForegroundPermission&) const = default;
};

// A window and its web view. Requests may be made from any thread; they are
// carried out on the main thread and their results are reported where the
// operation is synchronous (main thread) or ignored otherwise.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Result<void> set_title(std::string title) = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> close() = 0;
  virtual bool is_open() const = 0;
};

class App {
 public:
  virtual ~App() = default;
  // Thread-safe: runs `task` on the main thread, in the event loop.
  virtual void run_on_main(std::function<void()> task) = 0;
  // Thread-safe: asks the event loop to end with `code`; returns at once.
  virtual void request_exit(int code) = 0;
  // Thread-safe lookup of an open window by its exact label.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // Main thread only. Fails with a description when the label is in use.
  virtual Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec,
                                                        WebViewOptions options) = 0;
  // Main thread only. Until withdrawn (nullopt), a window's focus request on
  // the main thread uses `permission` to come to the foreground.
  virtual void allow_foreground(std::optional<ForegroundPermission> permission) {
    (void)permission;
  }
  // Thread-safe: a handle that reaches this application while it exists.
  // Without an override it reaches nothing.
  virtual AppHandle handle() { return {}; }
};

// Decides whether one page call may reach its command.
struct AccessRequest {
  std::string_view command;
  const Caller& caller;
};
using AccessCheck = std::function<bool(const AccessRequest&)>;

// The command handler: returns true when it took the call (it then answers
// through the invocation), false to have the bridge answer "not found".
using CommandHandler = std::function<bool(Invocation&)>;

// A built-in module command, routed by the bridge instead of the handler.
using BuiltinCommand = std::function<CommandResult(App&, const Caller&, const Payload&)>;

// Called on the main thread when the page shown in a window goes away: another
// document took its place in the window's web view, or the view was destroyed.
using PageGone = std::function<void(std::string_view window_label)>;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Runs while the application is built, before any window exists and before
  // the display is opened, so a plug-in may end the process there.
  virtual Result<void> initialize(App& app) = 0;
  virtual void shutdown() {}
};

// Everything the framework needs from the product to start.
struct AppContext {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::vector<WindowSpec> windows;
  std::shared_ptr<const AssetProvider> assets;
  // Scripts that create the page API object; run in every frame of windows
  // whose options ask for the page API, before the page's own scripts.
  std::vector<std::string> page_api_scripts;
  AccessCheck access_check;
  std::vector<std::pair<std::string, BuiltinCommand>> builtin_commands;
  // Releases what built-in commands hold for a page once it is gone.
  PageGone page_gone;
  struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
  };
  std::optional<Icon> default_window_icon;
};

class RunningApp : public App {
 public:
  // Runs the event loop on the calling (main) thread until the application
  // ends; returns the exit code.
  virtual int run() = 0;
};

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;

  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  AppBuilder& setup(std::function<Result<void>(App&)> hook);
  AppBuilder& invoke_handler(CommandHandler handler);

  // The per-run key that authenticates page calls.
  const std::string& invoke_key() const;

  Result<std::unique_ptr<RunningApp>> build(AppContext context);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pelora::platform
