/*
 * Checks that dispatch_command claims a platform::Invocation only by its exact command name and
 * otherwise leaves it untouched for the bridge. Each call gets a BoxResponder that writes into a
 * shared AnswerBox, so a test can wait for a reply given on any thread and count how many arrived.
 * Replies that come synchronously are counted right after dispatch. Calls that move into a task
 * are awaited through wait_for_first, which gives up after 30 seconds. The environment is first
 * pointed at missing folders, so each command fails quickly with an error text the test can match
 * exactly.
 */
#include "main/dispatch_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace pelora::shell {
namespace {

using namespace std::chrono_literals;

// Keeps the one answer of a call, from whichever thread gives it.
struct AnswerBox {
  // Guards answers: BoxResponder takes it to push, and both readers take it, since the reply may
  // come from a task's thread.
  std::mutex lock;
  std::condition_variable changed;
  // Every answer received, in arrival order; a call is expected to add at most one, and count()
  // shows a second.
  std::vector<platform::CommandResult> answers;

  // Returns a copy of the first answer, or nullopt if none arrives within 30 seconds, so a command
  // that never responds fails the check instead of hanging it.
  std::optional<platform::CommandResult> wait_for_first() {
    std::unique_lock guard(lock);
    // The predicate form re-checks answers after every wake, which covers spurious wakeups and an
    // answer pushed before the wait began.
    if (!changed.wait_for(guard, 30s, [&] { return !answers.empty(); })) return std::nullopt;
    return answers.front();
  }
  std::size_t count() {
    std::lock_guard guard(lock);
    return answers.size();
  }
};

// Responder given to each Invocation; it shares ownership of the box, so the box stays alive even
// if a task owns the call and ends it later.
class BoxResponder final : public platform::Responder {
 public:
  explicit BoxResponder(std::shared_ptr<AnswerBox> box) : box_(std::move(box)) {}
  void respond(platform::CommandResult result) override {
    std::lock_guard guard(box_->lock);
    box_->answers.push_back(std::move(result));
    // Notified while still holding the lock, so wait_for_first wakes whichever thread responded.
    box_->changed.notify_all();
  }

 private:
  std::shared_ptr<AnswerBox> box_;
};

// Builds a call from a local caller labelled main, with a default-constructed fourth argument,
// answering into box; payload defaults to an empty Payload.
platform::Invocation call(std::string name, std::shared_ptr<AnswerBox> box,
                          platform::Payload payload = {}) {
  platform::Caller caller{"main", "main", {platform::CallerOrigin::Kind::local, "pelora://x/"}};
  return platform::Invocation(std::move(name), std::move(payload), std::move(caller), {},
                              std::make_unique<BoxResponder>(std::move(box)));
}

// Nothing for the Biopago search to find: every folder it looks in is missing.
void leave_nothing_to_find() {
  ::setenv("HOME", "/nonexistent/home", 1);
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("XDG_DATA_DIRS", "/nonexistent/share", 1);
}

TEST(DispatchCommand, OnlyTheExactNamesOfBuiltCommandsAreHandled) {
  // No network program is found, so open_wifi answers at once either way.
  ::setenv("PATH", "/nonexistent", 1);
  leave_nothing_to_find();
  // Pairs a name with whether dispatch_command should claim it; the trailing comments give each
  // name's length, so near misses are covered at every length a real name has.
  struct Case {
    std::string name;
    bool handled;
  };
  // Near misses include prefixes, case changes, hyphens, extra blanks, a newline, a doubled name
  // and a NUL built with an explicit length of 10 so the string keeps it, showing the whole byte
  // string must match.
  const Case cases[] = {
      {"", false},
      {"open_wif", false},                      // 8
      {"app_vers", false},                      // 8
      {"open_wifi", true},                      // 9
      {"print_raw", true},                      // 9
      {"open-wifi", false},                     // 9, hyphen
      {"print-raw", false},                     // 9, hyphen
      {"OPEN_WIFI", false},                     // 9, capitals
      {"Print_raw", false},                     // 9, capital
      {"open_wifx", false},                     // 9
      {"open_wifi ", false},                    // 10, trailing blank
      {" open_wifi", false},                    // 10, leading blank
      {"print_raw\n", false},                   // 10
      {"app_versio", false},                    // 10
      {"app_version", true},                    // 11
      {"APP_VERSION", false},                   // 11, capitals
      {"app-version", false},                   // 11, hyphen
      {"app_versioN", false},                   // 11
      {"app_version ", false},                  // 12, trailing blank
      {"open_biopago", true},                   // 12
      {"open-biopago", false},                  // 12, hyphen
      {"Open_Biopago", false},                  // 12, capital
      {"open_biopag0", false},                  // 12
      {"seniat_lookuX", false},                 // 13
      {"seniat_lookup", true},                  // 13, answered: no `kind`
      {"seniat-lookup", false},                 // 13, hyphen
      {"SENIAT_LOOKUP", false},                 // 13, capitals
      {"install_updat3", false},                // 14
      {"install_update_", false},               // 15
      {"open_wifiopen_wifi", false},            // 18
      {std::string("open_wifi\0", 10), false},  // 10, trailing NUL
  };
  for (const Case& c : cases) {
    // PrintToString escapes the name, so a failure on the NUL or newline case shows which one it
    // was.
    SCOPED_TRACE(testing::PrintToString(c.name));
    // A fresh box for each case, so an answer from one case is never counted in the next.
    auto box = std::make_shared<AnswerBox>();
    platform::Invocation invocation = call(c.name, box);
    EXPECT_EQ(dispatch_command(invocation), c.handled);
    if (c.handled) {
      // Answered by the command, now or from its task; exactly once.
      EXPECT_TRUE(box->wait_for_first().has_value());
      // Counted only after the wait, so an answer from a task has already arrived.
      EXPECT_EQ(box->count(), 1u);
    } else {
      // Left to the bridge, still unanswered and whole.
      EXPECT_FALSE(invocation.answered());
      // command() still returns the name, showing the call was not moved from.
      EXPECT_EQ(invocation.command(), c.name);
      EXPECT_EQ(box->count(), 0u);
    }
  }
}

// app_version ignores its payload: an empty object, an object carrying its own version, text that
// is not JSON, and raw bytes all get the same reply.
TEST(DispatchCommand, AppVersionAnswersTheVersionWhateverThePayloadHolds) {
  const platform::Payload payloads[] = {
      {platform::Payload::Kind::json, "{}"},
      {platform::Payload::Kind::json, R"({"version":"9.9.9","x":[1,2]})"},
      {platform::Payload::Kind::json, "not json at all"},
      {platform::Payload::Kind::bytes, std::string("\x00\xFF", 2)},
  };
  for (const auto& payload : payloads) {
    auto box = std::make_shared<AnswerBox>();
    platform::Invocation invocation = call("app_version", box, payload);
    ASSERT_TRUE(dispatch_command(invocation));
    // Counted before any wait, so 1 here means the reply was given inside dispatch_command itself.
    ASSERT_EQ(box->count(), 1u) << "answered at once, on the calling thread";
    const auto answer = box->wait_for_first();
    ASSERT_TRUE(answer && answer->ok());
    // The answer is JSON text, so the version keeps its quotes; the payload is printed on failure
    // to tell the cases apart.
    EXPECT_EQ((*answer)->text(), "\"1.6.1\"") << payload.text();
  }
}

// With PATH pointing nowhere, open_wifi finds no program and replies synchronously with an error.
TEST(DispatchCommand, OpenWifiAnswersAtOnceWithThePlatformsText) {
  ::setenv("PATH", "/nonexistent", 1);
  auto box = std::make_shared<AnswerBox>();
  platform::Invocation invocation = call("open_wifi", box);
  ASSERT_TRUE(dispatch_command(invocation));
  ASSERT_EQ(box->count(), 1u);
  const auto answer = box->wait_for_first();
  ASSERT_TRUE(answer && !answer->ok());
  EXPECT_EQ(answer->error(), "program not found");
}

// print_raw is handed to a task: right after dispatch the local invocation already reports
// answered(), because the call and its responder were moved out.
TEST(DispatchCommand, PrintRawRunsAsATaskThatOwnsTheCall) {
  auto box = std::make_shared<AnswerBox>();
  // An empty object lacks host, the first key print_raw reads, so the task fails with that key's
  // ArgReader error.
  platform::Invocation invocation = call("print_raw", box, {platform::Payload::Kind::json, "{}"});
  ASSERT_TRUE(dispatch_command(invocation));
  // The whole call moved into the task.
  EXPECT_TRUE(invocation.answered());
  const auto answer = box->wait_for_first();
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error(),
            "invalid args `host` for command `print_raw`: command print_raw missing required key "
            "host");
}

// open_biopago also runs as a task; with PATH and the data folders pointing at missing paths, its
// search finds nothing and it replies with its not-found message.
TEST(DispatchCommand, OpenBiopagoRunsAsATaskThatOwnsTheCall) {
  ::setenv("PATH", "/nonexistent", 1);
  leave_nothing_to_find();
  auto box = std::make_shared<AnswerBox>();
  platform::Invocation invocation = call("open_biopago", box);
  ASSERT_TRUE(dispatch_command(invocation));
  EXPECT_TRUE(invocation.answered());
  const auto answer = box->wait_for_first();
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error(),
            "No encontré el programa del Biopago en esta PC. Ábrelo desde el menú Inicio.");
  // Counted after the wait, so the task has answered, and exactly once.
  EXPECT_EQ(box->count(), 1u);
}

}  // namespace
}  // namespace pelora::shell
