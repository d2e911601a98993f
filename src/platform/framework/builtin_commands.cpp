/*
 * Holds every built-in command in one table and builds the handlers that page calls are routed to.
 * make_builtin_commands starts from the application module, whose queries answer values fixed from
 * ApplicationInfo and whose register_listener and remove_listener share one ListenerRegistry. It
 * then adds, for every other table key, a handler that only reports the command unavailable, so
 * the result has a handler for every table key, plus page_gone, which drops a window's listeners.
 * Keys come from the same two functions everywhere, so handler names, table lookups and
 * is_builtin_command_key agree.
 */
#include "platform/framework/builtin_commands.h"

#include <map>
#include <memory>

#include "platform/args/args.h"

namespace pelora::platform {
namespace {

// Names for the in_default_set column of the table below.
constexpr bool granted = true;
constexpr bool not_granted = false;

// Each entry is a command a page may call as "builtin:<module>|<command>"; make_builtin_commands
// gives every entry a handler, so adding a row here makes the command routable even when it only
// answers that it is unavailable.
constexpr BuiltinCommandInfo command_table[] = {
    // Application information.
    {"appinfo", "name", granted},
    {"appinfo", "version", granted},
    {"appinfo", "framework_version", granted},
    {"appinfo", "identifier", granted},
    {"appinfo", "installer_kind", granted},
    {"appinfo", "supports_multiple_windows", granted},
    {"appinfo", "register_listener", granted},
    {"appinfo", "remove_listener", granted},
    {"appinfo", "show", not_granted},
    {"appinfo", "hide", not_granted},
    {"appinfo", "default_window_icon", not_granted},
    {"appinfo", "exit", not_granted},
    {"appinfo", "list_data_stores", not_granted},
    {"appinfo", "remove_data_store", not_granted},
    {"appinfo", "set_theme", not_granted},
    {"appinfo", "set_dock_visibility", not_granted},

    // Events.
    {"events", "listen", granted},
    {"events", "unlisten", granted},
    {"events", "emit", granted},
    {"events", "emit_to", granted},

    // Images.
    {"images", "new", granted},
    {"images", "from_bytes", granted},
    {"images", "from_path", granted},
    {"images", "rgba", granted},
    {"images", "size", granted},

    // Menus.
    {"menus", "new", granted},
    {"menus", "create_default", granted},
    {"menus", "get", granted},
    {"menus", "items", granted},
    {"menus", "append", granted},
    {"menus", "prepend", granted},
    {"menus", "insert", granted},
    {"menus", "remove", granted},
    {"menus", "remove_at", granted},
    {"menus", "popup", granted},
    {"menus", "text", granted},
    {"menus", "set_text", granted},
    {"menus", "is_enabled", granted},
    {"menus", "set_enabled", granted},
    {"menus", "is_checked", granted},
    {"menus", "set_checked", granted},
    {"menus", "set_accelerator", granted},
    {"menus", "set_icon", granted},
    {"menus", "set_as_app_menu", granted},
    {"menus", "set_as_window_menu", granted},
    {"menus", "set_as_macos_help_menu", granted},
    {"menus", "set_as_macos_windows_menu", granted},

    // Paths.
    {"paths", "resolve_directory", granted},
    {"paths", "resolve", granted},
    {"paths", "normalize", granted},
    {"paths", "join", granted},
    {"paths", "dirname", granted},
    {"paths", "extname", granted},
    {"paths", "basename", granted},
    {"paths", "is_absolute", granted},

    // Resources.
    {"resources", "close", granted},

    // Tray.
    {"tray", "new", granted},
    {"tray", "get_by_id", granted},
    {"tray", "remove_by_id", granted},
    {"tray", "set_icon", granted},
    {"tray", "set_icon_as_template", granted},
    {"tray", "set_icon_with_template", granted},
    {"tray", "set_menu", granted},
    {"tray", "set_show_menu_on_left_click", granted},
    {"tray", "set_temp_dir_path", granted},
    {"tray", "set_title", granted},
    {"tray", "set_tooltip", granted},
    {"tray", "set_visible", granted},

    // Web views.
    {"webviews", "list_webviews", granted},
    {"webviews", "webview_position", granted},
    {"webviews", "webview_size", granted},
    {"webviews", "internal_toggle_devtools", granted},
    {"webviews", "create_webview", not_granted},
    {"webviews", "create_webview_window", not_granted},
    {"webviews", "close", not_granted},
    {"webviews", "show", not_granted},
    {"webviews", "hide", not_granted},
    {"webviews", "set_position", not_granted},
    {"webviews", "set_size", not_granted},
    {"webviews", "set_focus", not_granted},
    {"webviews", "set_zoom", not_granted},
    {"webviews", "reparent", not_granted},
    {"webviews", "print", not_granted},
    {"webviews", "set_background_color", not_granted},
    {"webviews", "set_auto_resize", not_granted},
    {"webviews", "clear_browsing_data", not_granted},

    // Windows: the queries and the internal maximize toggle are granted.
    {"windows", "list_windows", granted},
    {"windows", "scale_factor", granted},
    {"windows", "inner_position", granted},
    {"windows", "outer_position", granted},
    {"windows", "inner_size", granted},
    {"windows", "outer_size", granted},
    {"windows", "is_fullscreen", granted},
    {"windows", "is_minimized", granted},
    {"windows", "is_maximized", granted},
    {"windows", "is_focused", granted},
    {"windows", "is_decorated", granted},
    {"windows", "is_resizable", granted},
    {"windows", "is_maximizable", granted},
    {"windows", "is_minimizable", granted},
    {"windows", "is_closable", granted},
    {"windows", "is_visible", granted},
    {"windows", "is_enabled", granted},
    {"windows", "is_always_on_top", granted},
    {"windows", "title", granted},
    {"windows", "theme", granted},
    {"windows", "current_monitor", granted},
    {"windows", "primary_monitor", granted},
    {"windows", "monitor_from_point", granted},
    {"windows", "available_monitors", granted},
    {"windows", "cursor_position", granted},
    {"windows", "activity_name", granted},
    {"windows", "scene_identifier", granted},
    {"windows", "internal_toggle_maximize", granted},
    {"windows", "create", not_granted},
    {"windows", "close", not_granted},
    {"windows", "destroy", not_granted},
    {"windows", "show", not_granted},
    {"windows", "hide", not_granted},
    {"windows", "set_position", not_granted},
    {"windows", "center", not_granted},
    {"windows", "set_size", not_granted},
    {"windows", "set_min_size", not_granted},
    {"windows", "set_max_size", not_granted},
    {"windows", "set_size_constraints", not_granted},
    {"windows", "set_prevent_overflow", not_granted},
    {"windows", "set_focus", not_granted},
    {"windows", "set_focusable", not_granted},
    {"windows", "set_title", not_granted},
    {"windows", "maximize", not_granted},
    {"windows", "unmaximize", not_granted},
    {"windows", "toggle_maximize", not_granted},
    {"windows", "minimize", not_granted},
    {"windows", "unminimize", not_granted},
    {"windows", "set_fullscreen", not_granted},
    {"windows", "set_simple_fullscreen", not_granted},
    {"windows", "set_resizable", not_granted},
    {"windows", "set_maximizable", not_granted},
    {"windows", "set_minimizable", not_granted},
    {"windows", "set_closable", not_granted},
    {"windows", "set_enabled", not_granted},
    {"windows", "set_always_on_top", not_granted},
    {"windows", "set_always_on_bottom", not_granted},
    {"windows", "set_visible_on_all_workspaces", not_granted},
    {"windows", "set_content_protected", not_granted},
    {"windows", "set_theme", not_granted},
    {"windows", "set_background_color", not_granted},
    {"windows", "set_decorations", not_granted},
    {"windows", "set_shadow", not_granted},
    {"windows", "set_title_bar_style", not_granted},
    {"windows", "set_icon", not_granted},
    {"windows", "set_cursor_icon", not_granted},
    {"windows", "set_cursor_position", not_granted},
    {"windows", "set_cursor_visible", not_granted},
    {"windows", "set_cursor_grab", not_granted},
    {"windows", "set_ignore_cursor_events", not_granted},
    {"windows", "set_effects", not_granted},
    {"windows", "set_badge_count", not_granted},
    {"windows", "set_badge_label", not_granted},
    {"windows", "set_overlay_icon", not_granted},
    {"windows", "set_progress_bar", not_granted},
    {"windows", "set_skip_taskbar", not_granted},
    {"windows", "request_user_attention", not_granted},
    {"windows", "start_dragging", not_granted},
    {"windows", "start_resize_dragging", not_granted},
};

// Names each of the table's nine modules once, in an order of its own that differs from the
// table's.
constexpr std::string_view default_set_order[] = {
    "paths", "events", "windows", "webviews", "appinfo", "images", "resources", "menus", "tray",
};

// Shared by module and command keys, so every command key begins with its module's key.
constexpr std::string_view key_prefix = "builtin:";

// Listeners that pages registered for application events. Nothing on this
// platform emits such events; the registry keeps what pages asked for so that
// removing a listener answers truthfully. A listener belongs to the page shown
// in its window: the page can remove only its own, and all of them go when
// the page does, so that nothing a page registers outlives it.
class ListenerRegistry {
 public:
  // Ids start at 1 and only grow, so an id is never handed to a second listener of this registry;
  // the same window and event may be registered any number of times, each with its own id.
  std::uint64_t add(std::string window, std::string event) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_id_++;
    listeners_.emplace(id, Listener{std::move(window), std::move(event)});
    return id;
  }

  // A window or event name that differs from what was registered is answered just as an unknown id
  // is: false, with nothing erased.
  bool remove(std::string_view window, std::string_view event, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto found = listeners_.find(id);
    if (found == listeners_.end() || found->second.window != window ||
        found->second.event != event) {
      return false;
    }
    listeners_.erase(found);
    return true;
  }

  // Drops every listener of that window label in one pass; a label with none leaves the map as it
  // is.
  void release_page(std::string_view window) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const auto& entry) { return entry.second.window == window; });
  }

 private:
  struct Listener {
    std::string window;
    std::string event;
  };
  // Guards next_id_ and listeners_; each method holds it for its whole body.
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  // Keyed by id, so remove finds its entry directly and only then checks window and event.
  std::map<std::uint64_t, Listener> listeners_;
};

// A missing or malformed "event" argument passes through with the reader's own error; a name of
// 1025 bytes or more fails, counted in bytes, not characters.
Result<std::string> event_name(ArgReader& args) {
  auto event = args.string("event");
  if (event && event->size() > max_event_name_bytes) {
    return make_error("an event name may be at most " + std::to_string(max_event_name_bytes) +
                      " bytes long; this one has " + std::to_string(event->size()));
  }
  return event;
}

// The value is fixed when the handler is made, and every call returns a copy of it whatever the
// caller or payload.
BuiltinCommand answer_with(Json value) {
  return [value = std::move(value)](App&, const Caller&, const Payload&) -> CommandResult {
    return value;
  };
}

// Fails every call with an error that names the key, such as "builtin:tray|new".
BuiltinCommand unavailable(std::string key) {
  return [key = std::move(key)](App&, const Caller&, const Payload&) -> CommandResult {
    return make_error("the built-in command " + key + " is not available on this platform");
  };
}

BuiltinModules application_module(ApplicationInfo info) {
  const auto key = [](std::string_view command) { return builtin_command_key("appinfo", command); };
  // Resolved once here: a marker matching none of the known forms makes installer_kind answer null
  // for the life of the handlers.
  const std::optional<std::string_view> kind = installer_kind_of(info.installer_kind_marker);
  // One registry shared by both listener handlers and page_gone, kept alive by whichever of them
  // lives longest.
  auto listeners = std::make_shared<ListenerRegistry>();

  BuiltinModules modules;
  auto& handlers = modules.commands;
  // These answers are captured when the module is built and do not change afterwards.
  handlers.emplace_back(key("name"), answer_with(Json::string(info.name)));
  handlers.emplace_back(key("version"), answer_with(Json::string(info.version)));
  handlers.emplace_back(key("framework_version"), answer_with(Json::string(framework_version)));
  handlers.emplace_back(key("identifier"), answer_with(Json::string(info.identifier)));
  handlers.emplace_back(key("installer_kind"),
                        answer_with(kind ? Json::string(*kind) : Json::null()));
  handlers.emplace_back(key("supports_multiple_windows"), answer_with(Json::boolean(true)));
  // Registers the listener under the caller's window label and answers with the new id as a JSON
  // number.
  handlers.emplace_back(key("register_listener"),
                        [listeners, name = key("register_listener")](
                            App&, const Caller& caller, const Payload& payload) -> CommandResult {
                          ArgReader args(name, payload);
                          auto event = event_name(args);
                          if (!event) return std::move(event).take_error();
                          return Json::number(static_cast<unsigned long long>(
                              listeners->add(caller.window_label, std::move(*event))));
                        });
  handlers.emplace_back(key("remove_listener"),
                        [listeners, name = key("remove_listener")](
                            App&, const Caller& caller, const Payload& payload) -> CommandResult {
                          ArgReader args(name, payload);
                          auto event = event_name(args);
                          if (!event) return std::move(event).take_error();
                          // The event name is checked before the id, so a bad name is reported
                          // even when the id is also missing.
                          auto id = args.u64("id");
                          if (!id) return std::move(id).take_error();
                          // One error, naming the id and event, covers both an unknown id and an
                          // id registered for another window or event.
                          if (!listeners->remove(caller.window_label, *event, *id)) {
                            return make_error("no listener " + std::to_string(*id) +
                                              " is registered for the event " + *event);
                          }
                          return Json::null();
                        });
  // Once a window's page goes its listeners are erased, so their ids no longer work for the next
  // page shown in that window.
  modules.page_gone = [listeners](std::string_view window_label) {
    listeners->release_page(window_label);
  };
  return modules;
}

}  // namespace

std::span<const BuiltinCommandInfo> builtin_command_table() { return command_table; }

std::span<const std::string_view> builtin_default_set_order() { return default_set_order; }

// For "windows" this gives "builtin:windows"; the module name is not checked against the table.
std::string builtin_module_key(std::string_view module) {
  return std::string(key_prefix) + std::string(module);
}

// For "windows" and "title" this gives "builtin:windows|title".
std::string builtin_command_key(std::string_view module, std::string_view command) {
  return builtin_module_key(module) + "|" + std::string(command);
}

// A linear scan that builds each table key afresh and compares it whole; "windows|title" without
// the prefix, or the key of an unlisted command, gives false.
bool is_builtin_command_key(std::string_view name) {
  for (const auto& entry : command_table) {
    const std::string key = builtin_command_key(entry.module, entry.command);
    if (key == name) return true;
  }
  return false;
}

// Exact whole-text comparison in the order of installer_kind_forms: "__INSTALLER_KIND_RPM_______"
// gives "rpm", and any other text gives nothing.
std::optional<std::string_view> installer_kind_of(std::string_view marker) {
  for (const auto& form : installer_kind_forms) {
    if (marker == form.marker) return form.kind;
  }
  return std::nullopt;
}

// The application module's handlers come first; then each table entry without a handler gets one
// that reports it unavailable, appended in table order.
BuiltinModules make_builtin_commands(ApplicationInfo info) {
  auto modules = application_module(std::move(info));
  auto& handlers = modules.commands;
  for (const auto& entry : command_table) {
    std::string key = builtin_command_key(entry.module, entry.command);
    bool answered = false;
    // Scans the whole growing list, so a key already present, from the application module or
    // appended earlier in this loop, gets no second handler.
    for (const auto& [name, handler] : handlers) answered = answered || name == key;
    if (!answered) {
      BuiltinCommand handler = unavailable(key);
      handlers.emplace_back(std::move(key), std::move(handler));
    }
  }
  return modules;
}

}  // namespace pelora::platform
