// The builder of the application framework, backed by GTK and WebKitGTK.

#include <gtk/gtk.h>

#include "platform/framework/app.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/invoke_key.h"
#include "platform/gtk/main_thread.h"

namespace pelora::platform {

// The key is drawn when the builder is made; an empty optional means no randomness was available,
// and build then refuses.
struct AppBuilder::State {
  std::optional<std::string> invoke_key = gtk::draw_invoke_key();
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::function<Result<void>(App&)> setup;
  CommandHandler handler;
};

AppBuilder::AppBuilder() : state_(std::make_unique<State>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  state_->plugins.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::setup(std::function<Result<void>(App&)> hook) {
  state_->setup = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  state_->handler = std::move(handler);
  return *this;
}

// Builders without a key get an empty string from here rather than a dangling reference.
const std::string& AppBuilder::invoke_key() const {
  static const std::string none;
  return state_->invoke_key ? *state_->invoke_key : none;
}

Result<std::unique_ptr<RunningApp>> AppBuilder::build(AppContext context) {
  if (!state_->invoke_key) return make_error("no randomness for the per-run key");
  // Taken before the application exists, so this thread is the one that later checks such as
  // create_window accept as the main thread.
  gtk::mark_main_thread();

  gtk::AppParts parts{std::move(context), *state_->invoke_key, std::move(state_->handler),
                      std::move(state_->setup), std::move(state_->plugins)};
  auto app = std::make_unique<gtk::GtkApp>(std::move(parts));
  // A plug-in may end a later start of the program here (single instance),
  // which must work where no display can be opened.
  if (auto initialized = app->initialize_plugins(); !initialized) {
    // Returning here drops app; its destructor shuts down only the plug-ins already initialized,
    // last first.
    return std::move(initialized).take_error();
  }
  // Fails after the plug-ins ran, and the destroyed app then shuts them down as well.
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  if (auto started = app->start(); !started) return std::move(started).take_error();
  return std::unique_ptr<RunningApp>(std::move(app));
}

}  // namespace pelora::platform
