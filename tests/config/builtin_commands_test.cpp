// The framework's built-in command table and what its handlers answer.

#include "platform/framework/builtin_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace pelora::platform {
namespace {

// Built-in handlers receive the application; none used here touches it.
class UnusedApp : public App {
 public:
  // Any call marks the test failed but lets it go on; the handlers tested here must not use the
  // app.
  void run_on_main(std::function<void()>) override { ADD_FAILURE() << "unexpected call"; }
  void request_exit(int) override { ADD_FAILURE() << "unexpected call"; }
  // Returns null without recording a failure.
  std::shared_ptr<Window> window(std::string_view) override { return nullptr; }
  Result<std::shared_ptr<Window>> create_window(const WindowSpec&, WebViewOptions) override {
    return make_error("unexpected call");
  }
};

// The default marker is the NSIS form, so installer_kind answers "nsis".
ApplicationInfo sample_info(std::string marker = "__INSTALLER_KIND_NSIS______") {
  return ApplicationInfo{.name = "Sample App",
                         .version = "2.3.4",
                         .identifier = "org.example.sample",
                         .installer_kind_marker = std::move(marker)};
}

Payload json(std::string text) { return Payload{Payload::Kind::json, std::move(text)}; }

TEST(BuiltinCommandTable, HasTheModuleSizesAndDefaultSets) {
  // For each module, first the total number of commands, then the number in the default set.
  std::map<std::string_view, std::pair<int, int>> sizes;  // commands, in default set
  for (const auto& entry : builtin_command_table()) {
    ++sizes[entry.module].first;
    if (entry.in_default_set) ++sizes[entry.module].second;
  }
  const std::map<std::string_view, std::pair<int, int>> expected = {
      {"appinfo", {16, 8}}, {"events", {4, 4}},    {"images", {5, 5}},
      {"menus", {22, 22}},  {"paths", {8, 8}},     {"resources", {1, 1}},
      {"tray", {12, 12}},   {"webviews", {18, 4}}, {"windows", {79, 28}},
  };
  EXPECT_EQ(sizes, expected);
  // The module totals add up to this: 16+4+5+22+8+1+12+18+79 = 165.
  EXPECT_EQ(builtin_command_table().size(), 165u);
}

TEST(BuiltinCommandTable, KeysAreUniqueAndNamesAreSnakeCase) {
  std::set<std::string> keys;
  for (const auto& entry : builtin_command_table()) {
    // A second insert of the same key fails, so this catches any duplicate module and command
    // pair.
    EXPECT_TRUE(keys.insert(builtin_command_key(entry.module, entry.command)).second)
        << entry.module << "|" << entry.command;
    for (char c : entry.command) {
      // Only lower-case ASCII letters and underscores are allowed.
      EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << entry.command;
    }
    EXPECT_TRUE(is_builtin_command_key(builtin_command_key(entry.module, entry.command)));
  }
  EXPECT_EQ(builtin_command_key("windows", "title"), "builtin:windows|title");
  EXPECT_FALSE(is_builtin_command_key("print_raw"));
  // Recognition is case-sensitive: a capital letter in the command makes the key unknown.
  EXPECT_FALSE(is_builtin_command_key("builtin:windows|Title"));
}

// Only the queries and the internal maximize toggle of windows are granted:
// nothing granted moves, resizes, closes, shows, hides or retitles a window.
TEST(BuiltinCommandTable, GrantsNoWindowChangingCommandButTheMaximizeToggle) {
  for (const auto& entry : builtin_command_table()) {
    if (entry.module != "windows" || !entry.in_default_set) continue;
    const std::string_view c = entry.command;
    // The only exception; any other default windows command with a listed name or prefix fails.
    if (c == "internal_toggle_maximize") continue;
    // find(...) == 0 is a prefix test, the same as starts_with.
    EXPECT_FALSE(c.starts_with("set_") || c == "close" || c == "destroy" || c == "show" ||
                 c == "hide" || c == "create" || c == "center" || c.find("maximize") == 0 ||
                 c.find("minimize") == 0)
        << c;
  }
}

TEST(InstallerKind, ComparesTheMarkerWithTheFiveFormsInOrder) {
  EXPECT_EQ(installer_kind_of("__INSTALLER_KIND_DEB_______"), "deb");
  EXPECT_EQ(installer_kind_of("__INSTALLER_KIND_RPM_______"), "rpm");
  EXPECT_EQ(installer_kind_of("__INSTALLER_KIND_APPIMAGE__"), "appimage");
  EXPECT_EQ(installer_kind_of("__INSTALLER_KIND_MSI_______"), "msi");
  EXPECT_EQ(installer_kind_of("__INSTALLER_KIND_NSIS______"), "nsis");
  EXPECT_EQ(installer_kind_of("__INSTALLER_KIND_UNKNOWN___"), std::nullopt);
  // One underscore short of the fixed length, so no form matches.
  EXPECT_EQ(installer_kind_of("__INSTALLER_KIND_NSIS_____"), std::nullopt);
  for (const auto& form : installer_kind_forms) {
    EXPECT_EQ(form.marker.size(), installer_kind_marker_length);
  }
}

Caller in_window(std::string label) {
  // The window's label fills both string fields; every caller comes from the local index page, so
  // only the label tells windows apart here.
  return Caller{label, label, {CallerOrigin::Kind::local, "app://localhost/index.html"}, true};
}

class BuiltinHandlers : public ::testing::Test {
 protected:
  // Finds the handler by a linear search over modules.commands; a missing key records a failure
  // and returns an error, so the test can go on.
  CommandResult call(const BuiltinModules& modules, std::string_view key,
                     Payload payload = json("{}"), const Caller& caller = in_window("main")) {
    for (const auto& [name, handler] : modules.commands) {
      if (name == key) return handler(app_, caller, payload);
    }
    ADD_FAILURE() << "no handler for " << key;
    return make_error("no handler");
  }
  UnusedApp app_;
};

TEST_F(BuiltinHandlers, OneHandlerPerTableEntry) {
  const auto handlers = make_builtin_commands(sample_info());
  std::set<std::string> names;
  for (const auto& [name, handler] : handlers.commands) {
    EXPECT_TRUE(names.insert(name).second) << name;
    // Each handler must convert to true, so none is empty.
    EXPECT_TRUE(handler) << name;
  }
  // The same count, and every table key present, so handlers and table entries match one to one.
  EXPECT_EQ(names.size(), builtin_command_table().size());
  for (const auto& entry : builtin_command_table()) {
    EXPECT_TRUE(names.count(builtin_command_key(entry.module, entry.command)));
  }
}

TEST_F(BuiltinHandlers, ApplicationQueriesAnswerForReal) {
  const auto handlers = make_builtin_commands(sample_info());
  // framework_version has a fixed answer; the other answers come from sample_info.
  const std::pair<const char*, const char*> expected[] = {
      {"builtin:appinfo|name", "\"Sample App\""},
      {"builtin:appinfo|version", "\"2.3.4\""},
      {"builtin:appinfo|framework_version", "\"1.0.0\""},
      {"builtin:appinfo|identifier", "\"org.example.sample\""},
      {"builtin:appinfo|installer_kind", "\"nsis\""},
      {"builtin:appinfo|supports_multiple_windows", "true"},
  };
  for (const auto& [key, answer] : expected) {
    const auto result = call(handlers, key);
    ASSERT_TRUE(result.ok()) << key << ": " << result.error();
    EXPECT_EQ(result->text(), answer) << key;
  }
  // An unknown marker makes installer_kind answer with JSON null instead of an error.
  const auto unknown_kind = make_builtin_commands(sample_info("__INSTALLER_KIND_UNKNOWN___"));
  const auto none = call(unknown_kind, "builtin:appinfo|installer_kind");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->text(), "null");
}

TEST_F(BuiltinHandlers, ListenersAreRegisteredAndRemovedOnce) {
  const auto handlers = make_builtin_commands(sample_info());
  const auto first =
      call(handlers, "builtin:appinfo|register_listener", json(R"({"event":"back"})"));
  const auto second =
      call(handlers, "builtin:appinfo|register_listener", json(R"({"event":"back"})"));
  ASSERT_TRUE(first.ok() && second.ok());
  // Each registration returns its own id, even for the same event.
  EXPECT_NE(first->text(), second->text());

  // Removal takes the event and the id; the id's text is put into the JSON unquoted.
  const std::string remove_first = R"({"event":"back","id":)" + first->text() + "}";
  const auto removed = call(handlers, "builtin:appinfo|remove_listener", json(remove_first));
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(removed->text(), "null");

  // Removing the same id a second time fails, so each listener can only be removed once.
  const auto again = call(handlers, "builtin:appinfo|remove_listener", json(remove_first));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "no listener " + first->text() + " is registered for the event back");

  const std::string wrong_event = R"({"event":"resume","id":)" + second->text() + "}";
  // The id must be removed under the event it was registered for.
  EXPECT_FALSE(call(handlers, "builtin:appinfo|remove_listener", json(wrong_event)).ok());

  const auto missing = call(handlers, "builtin:appinfo|register_listener", json("{}"));
  ASSERT_FALSE(missing.ok());
  // A missing event key is refused with a message naming both the argument and the command.
  EXPECT_EQ(missing.error(),
            "invalid args `event` for command `builtin:appinfo|register_listener`: command "
            "builtin:appinfo|register_listener missing required key event");
}

// Builds {"event":"<event>","id":<id>} with the id's text put in unquoted.
std::string remove_args(std::string_view event, const CommandResult& id) {
  return R"({"event":")" + std::string(event) + R"(","id":)" + id->text() + "}";
}

TEST_F(BuiltinHandlers, ListenersBelongToTheirWindowsPageAndGoWithIt) {
  const auto handlers = make_builtin_commands(sample_info());
  const auto register_in = [&](const char* window) {
    return call(handlers, "builtin:appinfo|register_listener", json(R"({"event":"back"})"),
                in_window(window));
  };
  const auto remove_in = [&](const char* window, const CommandResult& id) {
    return call(handlers, "builtin:appinfo|remove_listener", json(remove_args("back", id)),
                in_window(window));
  };
  const auto main_kept = register_in("main");
  const auto main_released = register_in("main");
  const auto other = register_in("other");
  ASSERT_TRUE(main_kept.ok() && main_released.ok() && other.ok());

  // Another window's page cannot remove a listener it did not register.
  EXPECT_FALSE(remove_in("other", main_kept).ok());
  // The window that registered the listener can remove it.
  EXPECT_TRUE(remove_in("main", main_kept).ok());

  // page_gone drops every listener of that window's page, so main_released can no longer be
  // removed.
  handlers.page_gone("main");
  const auto gone = remove_in("main", main_released);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(),
            "no listener " + main_released->text() + " is registered for the event back");
  EXPECT_TRUE(remove_in("other", other).ok()) << "another window's page keeps its listeners";

  // The window's next page starts afresh.
  const auto next_page = register_in("main");
  // Registering after page_gone works again for the same label.
  ASSERT_TRUE(next_page.ok());
  EXPECT_TRUE(remove_in("main", next_page).ok());
}

TEST_F(BuiltinHandlers, EventNamesHaveABoundedLength) {
  const auto handlers = make_builtin_commands(sample_info());
  // A name of exactly max_event_name_bytes is accepted, and one byte more is refused; the message
  // gives that limit as 1024.
  const std::string longest(max_event_name_bytes, 'e');
  const std::string too_long(max_event_name_bytes + 1, 'e');
  const auto with_event = [](const std::string& event, std::string more = "") {
    return json(R"({"event":")" + event + "\"" + more + "}");
  };

  const auto kept = call(handlers, "builtin:appinfo|register_listener", with_event(longest));
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_TRUE(call(handlers, "builtin:appinfo|remove_listener",
                   with_event(longest, ",\"id\":" + kept->text()))
                  .ok());

  const std::string refusal = "an event name may be at most 1024 bytes long; this one has 1025";
  for (const char* command :
       {"builtin:appinfo|register_listener", "builtin:appinfo|remove_listener"}) {
    // The error is the length refusal rather than a missing listener, so the name's length is
    // checked before any id lookup.
    const auto refused = call(handlers, command, with_event(too_long, R"(,"id":1)"));
    ASSERT_FALSE(refused.ok()) << command;
    EXPECT_EQ(refused.error(), refusal) << command;
  }
}

TEST_F(BuiltinHandlers, EveryOtherBuiltinSaysThisPlatformLacksIt) {
  const auto handlers = make_builtin_commands(sample_info());
  size_t unavailable = 0;
  for (const auto& entry : builtin_command_table()) {
    // Skips the 8 default-set appinfo commands, which answer for real; appinfo's other 8 commands
    // are tested here.
    if (entry.module == "appinfo" && entry.in_default_set) continue;
    const std::string key = builtin_command_key(entry.module, entry.command);
    const auto result = call(handlers, key);
    ASSERT_FALSE(result.ok()) << key;
    EXPECT_EQ(result.error(), "the built-in command " + key + " is not available on this platform");
    ++unavailable;
  }
  // Every other entry is refused: 165 - 8 = 157.
  EXPECT_EQ(unavailable, 157u);
}

}  // namespace
}  // namespace pelora::platform
