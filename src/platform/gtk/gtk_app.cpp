#include "platform/gtk/gtk_app.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/gtk/gtk_window.h"
#include "platform/gtk/local_scheme.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/preconnect.h"
#include "platform/gtk/web_view.h"
#include "platform/gtk/window_icon.h"

namespace pelora::platform::gtk {
namespace {

// The exit code when the windows or the set-up hook the application asked
// for at start cannot be made: the application could not come up.
constexpr int kStartFailureExitCode = 101;

std::string executable_directory() {
  GCharPtr target(g_file_read_link("/proc/self/exe", nullptr));
  if (!target) return ".";
  GCharPtr directory(g_path_get_dirname(target.get()));
  return directory.get();
}

// The web engine keeps its per-user data (storage, cookies, cache) in
// folders named by the application's identifier.
WebKitWebContext* new_web_context(const std::string& identifier) {
  if (identifier.empty()) return webkit_web_context_new();
  GCharPtr data(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
  GCharPtr cache(g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr));
  GObjectPtr<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.get(),
                   "base-cache-directory", cache.get(), nullptr)));
  return webkit_web_context_new_with_website_data_manager(manager.get());
}

struct DestroyLink {
  GtkApp* app;
  std::string label;
  std::weak_ptr<WindowHandle> handle;
};

}  // namespace

GtkApp::GtkApp(AppParts parts)
    : context_(std::move(parts.context)),
      invoke_key_(std::move(parts.invoke_key)),
      setup_(std::move(parts.setup)),
      plugins_(std::move(parts.plugins)),
      bridge_(*this, invoke_key_, context_.access_check, context_.builtin_commands,
              std::move(parts.handler)),
      loop_(g_main_loop_new(nullptr, FALSE)) {}

GtkApp::~GtkApp() {
  // Work that outlives the application (a command's task) stops reaching it
  // before anything of it goes.
  lifetime_.end();
  shut_down();
}

void GtkApp::shut_down() {
  main_tasks_.close();
  close_all_windows();
  for (; initialized_plugins_ > 0; --initialized_plugins_) {
    plugins_[initialized_plugins_ - 1]->shutdown();
  }
}

Result<void> GtkApp::initialize_plugins() {
  for (auto& plugin : plugins_) {
    if (auto initialized = plugin->initialize(*this); !initialized) {
      return make_error("plugin " + std::string(plugin->name()) + ": " + initialized.error());
    }
    ++initialized_plugins_;
  }
  return success();
}

Result<void> GtkApp::start() {
  // GLib accepts the name once per process.
  static std::once_flag name_once;
  if (!context_.product_name.empty()) {
    std::call_once(name_once, [&] { g_set_application_name(context_.product_name.c_str()); });
  }
  if (context_.default_window_icon) {
    if (auto set = set_default_window_icon(*context_.default_window_icon); !set) return set;
  }
  web_context_.reset(new_web_context(context_.identifier));
  // A page runs in a web process that the bridge takes at its word about
  // which document called; confined, a flaw in the engine does not also
  // hand over the user's files and session. The engine binds the extension
  // folder into the sandbox read-only by itself; the web process needs no
  // other folder of ours.
  webkit_web_context_set_sandbox_enabled(web_context_.get(), TRUE);
  const std::string extensions = executable_directory() + "/webext";
  webkit_web_context_set_web_extensions_directory(web_context_.get(), extensions.c_str());
  register_local_scheme(web_context_.get(), context_.assets);
  downloads_.emplace(web_context_.get());
  return success();
}

void GtkApp::allow_foreground(std::optional<ForegroundPermission> permission) {
  *foreground_ = std::move(permission);
}

void GtkApp::run_on_main(std::function<void()> task) { main_tasks_.post(std::move(task)); }

void GtkApp::request_exit(int code) {
  exit_code_ = code;
  exit_requested_ = true;
  g_main_loop_quit(loop_.get());
}

void GtkApp::end_loop(int code) {
  if (exit_requested_.exchange(true)) return;
  exit_code_ = code;
  g_main_loop_quit(loop_.get());
}

std::shared_ptr<Window> GtkApp::window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return nullptr;
  return found->second;
}

Result<std::shared_ptr<Window>> GtkApp::create_window(const WindowSpec& spec,
                                                      WebViewOptions options) {
  if (!on_main_thread()) return make_error("windows can only be created on the main thread");
  if (!web_context_) return make_error("the application has not been started");
  {
    std::lock_guard lock(windows_mutex_);
    if (windows_.count(spec.label) != 0) {
      return make_error("a window with the label " + spec.label + " already exists");
    }
  }
  WebViewEnvironment environment;
  environment.context = web_context_.get();
  environment.invoke_key = &invoke_key_;
  environment.page_api_scripts = &context_.page_api_scripts;
  environment.bridge = &bridge_;
  environment.page_gone = context_.page_gone;
  GtkWidget* view = create_web_view(environment, spec.label, std::move(options));

  GtkWindow* toplevel = create_toplevel(spec, view);
  auto handle = std::make_shared<WindowHandle>(spec.label, toplevel, foreground_);
  {
    std::lock_guard lock(windows_mutex_);
    windows_.emplace(spec.label, handle);
  }
  auto link = std::make_unique<DestroyLink>(DestroyLink{this, spec.label, handle});
  g_signal_connect_data(
      toplevel, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* link = static_cast<DestroyLink*>(data);
        if (auto handle = link->handle.lock()) handle->mark_closed();
        link->app->on_window_destroyed(link->label);
      }),
      link.release(),
      +[](gpointer data, GClosure*) {
        std::unique_ptr<DestroyLink>(static_cast<DestroyLink*>(data));
      },
      GConnectFlags{});

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), resolve_start_url(spec.url).c_str());
  // After the start page, whose load starts the page's process: the
  // connections are made while that process starts.
  for (const std::string& address : spec.preconnect) preconnect(WEBKIT_WEB_VIEW(view), address);
  return std::shared_ptr<Window>(std::move(handle));
}

void GtkApp::on_window_destroyed(const std::string& label) {
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(label);
    last = windows_.empty();
  }
  if (last) end_loop(0);
}

void GtkApp::create_start_windows() {
  if (exit_requested_) return;
  for (const WindowSpec& spec : context_.windows) {
    if (!spec.create_at_start) continue;
    auto created = create_window(spec, WebViewOptions{});
    if (!created) {
      std::fprintf(stderr, "cannot create the window %s: %s\n", spec.label.c_str(),
                   created.error().c_str());
      end_loop(kStartFailureExitCode);
      return;
    }
  }
  if (setup_) {
    if (auto set_up = setup_(*this); !set_up) {
      std::fprintf(stderr, "the application's set-up failed: %s\n", set_up.error().c_str());
      end_loop(kStartFailureExitCode);
    }
  }
}

int GtkApp::run() {
  if (!exit_requested_) {
    post_to_main([this] { create_start_windows(); });
    g_main_loop_run(loop_.get());
  }
  shut_down();
  return exit_code_;
}

void GtkApp::close_all_windows() {
  std::vector<std::shared_ptr<WindowHandle>> open;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& [label, handle] : windows_) open.push_back(handle);
  }
  for (auto& handle : open) handle->destroy();
}

}  // namespace pelora::platform::gtk
