// A page's calls through window.pelora.invoke and the answers that reach it.

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "harness.h"

namespace pelora::test {
namespace {

using platform::CallerOrigin;
using platform::Json;
using platform::Payload;

// Nine calls run one after another, each awaited and kept under its own name as a value or an
// error, and all of them go back in one 'report' call, so the expected text also fixes the order
// of the keys as the page added them.
TEST(CommandBridge, EveryKindOfCallGetsItsAnswer) {
  const std::string script = R"JS(
    const out = {};
    async function attempt(name, command, args) {
      try { out[name] = {value: await pelora.invoke(command, args)}; }
      catch (e) { out[name] = {error: e}; }
    }
    await attempt('echo', 'echo', {text: 'año \u2028', n: [1, 2]});
    await attempt('noArgs', 'echo');
    await attempt('failure', 'fail', {});
    await attempt('unknown', 'no_such_command');
    await attempt('nul', 'no\u0000such');
    await attempt('refused', 'forbidden', {});
    await attempt('builtin', 'module|info', {});
    await attempt('worker', 'from_worker', {});
    await attempt('dropped', 'dropped', {});
    await pelora.invoke('report', out);
  )JS";
  TestApp test({{"/index.html", page(script)}});
  // Only 'forbidden' is refused, so the 'refused' entry gets the ACL message and that command is
  // missing from the handled list.
  test.allow = [](const platform::AccessRequest& r) { return r.command != "forbidden"; };
  // A built-in command answers on its own, never through test.commands. Its payload text for the
  // call sent with {} is "{}", as the expected "builtin saw {}" shows.
  test.context.builtin_commands.emplace_back(
      "module|info",
      [](App&, const platform::Caller&, const Payload& payload) -> platform::CommandResult {
        return Json::string("builtin saw " + std::string(payload.text()));
      });
  // Resolving with the payload text as raw JSON sends the arguments straight back. The 'noArgs'
  // call, sent with no arguments, gets {} back, so missing arguments arrive as "{}".
  test.commands["echo"] = [](Invocation& call) {
    call.resolve(Json::raw(std::string(call.payload().text())));
  };
  // The quotes and non-ASCII text of a rejection come back intact as the page's error string,
  // escaped only as JSON needs.
  test.commands["fail"] = [](Invocation& call) { call.reject("falló: \"quoted\""); };
  // The threads hold Invocations moved out of their handlers. They must be joined after the run
  // and before this vector is destroyed, or std::thread's destructor ends the process.
  std::vector<std::thread> workers;
  test.commands["from_worker"] = [&](Invocation& call) {
    // Resolving from another thread still delivers the answer: the page gets 42.
    workers.emplace_back([call = std::move(call)]() mutable { call.resolve(Json::number(42ll)); });
  };
  test.commands["dropped"] = [&](Invocation& call) {
    // The thread only destroys the Invocation without answering. The page then sees "command
    // dropped ended without an answer", so an unanswered Invocation still settles its call when it
    // goes away.
    workers.emplace_back([call = std::move(call)]() mutable { (void)call; });
  };
  // The run ends as soon as the single report arrives.
  test.done_when = [](const auto& reports) { return !reports.empty(); };

  ASSERT_EQ(test.run(), 0);
  for (auto& worker : workers) worker.join();

  ASSERT_EQ(test.reports.size(), 1u);
  EXPECT_EQ(test.reports[0].text,
            R"({"echo":{"value":{"text":"año )"
            "\u2028"
            R"(","n":[1,2]}},)"
            R"("noArgs":{"value":{}},)"
            R"("failure":{"error":"falló: \"quoted\""},)"
            R"("unknown":{"error":"Command no_such_command not found"},)"
            R"("nul":{"error":"Command no\u0000such not found"},)"
            R"("refused":{"error":"Command forbidden not allowed by ACL"},)"
            R"("builtin":{"value":"builtin saw {}"},)"
            R"("worker":{"value":42},)"
            R"("dropped":{"error":"command dropped ended without an answer"}})");
  // Refused and built-in calls never reach the handler.
  const std::vector<std::string> handled = {
      "echo",        "echo",    "fail",  "no_such_command", std::string("no\0such", 7),
      "from_worker", "dropped", "report"};
  EXPECT_EQ(test.handled, handled);
  ASSERT_FALSE(test.seen_access.empty());
  const auto& caller = test.seen_access.front().caller;
  EXPECT_EQ(caller.window_label, "main");
  EXPECT_EQ(caller.webview_label, "main");
  EXPECT_EQ(caller.origin.kind, CallerOrigin::Kind::local);
  EXPECT_EQ(caller.origin.url, "app://localhost/index.html");
  EXPECT_TRUE(caller.main_frame);
}

// Typed arrays, ArrayBuffers and views reach the handler as bytes holding exactly the viewed
// range, while a plain array of numbers goes as JSON. The page gets back each payload's byte
// count.
TEST(CommandBridge, BinaryArgumentsArriveAsBytes) {
  const std::string script = R"JS(
    const sizes = [];
    sizes.push(await pelora.invoke('take', new Uint8Array([0, 1, 255, 10])));
    sizes.push(await pelora.invoke('take', new Uint8Array([9, 8, 7, 6, 5]).buffer));
    sizes.push(await pelora.invoke('take', new Uint8Array([1, 2, 3, 4, 5, 6]).subarray(2, 4)));
    sizes.push(await pelora.invoke('take', new Uint16Array([0x0201])));
    sizes.push(await pelora.invoke('take', [0, 1]));
    await pelora.invoke('report', sizes);
  )JS";
  TestApp test({{"/index.html", page(script)}});
  std::vector<Payload> payloads;
  test.commands["take"] = [&](Invocation& call) {
    payloads.push_back(call.payload());
    // The answer is the byte length of the payload text: 4 and 5 for the whole arrays, 2 for
    // subarray(2, 4), which carries only the bytes 3 and 4, 2 for one 16-bit element, and 5 for
    // the JSON text [0,1].
    call.resolve(Json::number(static_cast<long long>(call.payload().text().size())));
  };
  test.done_when = [](const auto& reports) { return !reports.empty(); };

  ASSERT_EQ(test.run(), 0);
  ASSERT_EQ(test.reports.size(), 1u);
  EXPECT_EQ(test.reports[0].text, "[4,5,2,2,5]");
  ASSERT_EQ(payloads.size(), 5u);
  const struct {
    Payload::Kind kind;
    std::string data;
  } expected[] = {
      {Payload::Kind::bytes, std::string("\x00\x01\xff\x0a", 4)},
      {Payload::Kind::bytes, std::string("\x09\x08\x07\x06\x05", 5)},
      {Payload::Kind::bytes, std::string("\x03\x04", 2)},
      {Payload::Kind::bytes, std::string("\x01\x02", 2)},
      {Payload::Kind::json, "[0,1]"},
  };
  for (size_t i = 0; i < payloads.size(); ++i) {
    EXPECT_EQ(payloads[i].kind(), expected[i].kind) << i;
    EXPECT_EQ(payloads[i].text(), expected[i].data) << i;
  }
}

// None of these calls reaches a handler, since the handled list holds only 'report'. Symbols and
// BigInts get the value message, a cycle and a toJSON that returns undefined get the object
// message, and a function gets its own message whether it goes through invoke or straight through
// __bridgePost.
TEST(CommandBridge, ArgumentsWithNoJsonFormAreRefusedByWhatTheyAre) {
  // Each call is in flight at once: one left unanswered holds the run until
  // the watchdog ends it.
  const std::string script = R"JS(
    const cyclic = {}; cyclic.self = cyclic;
    const key = window.__bridgeInvokeKey;
    const calls = {
      func: pelora.invoke('take', () => 1),
      symbol: pelora.invoke('take', Symbol('s')),
      bigint: pelora.invoke('take', 10n),
      cyclic: pelora.invoke('take', cyclic),
      toJsonGivesNothing: pelora.invoke('take', {toJSON() { return undefined; }}),
      straightFunction: new Promise((resolve, reject) => window.__bridgePost(
          'take', key, () => 1, (ok, text) => ok ? resolve(text) : reject(text))),
      refusedFirst: pelora.invoke('forbidden', () => 1),
    };
    const out = {};
    for (const [name, call] of Object.entries(calls)) {
      try { out[name] = {value: await call}; } catch (e) { out[name] = {error: e}; }
    }
    await pelora.invoke('report', out);
  )JS";
  TestApp test({{"/index.html", page(script)}});
  test.allow = [](const platform::AccessRequest& r) { return r.command != "forbidden"; };
  test.commands["take"] = [](Invocation& call) { call.resolve(Json::string("taken")); };
  test.done_when = [](const auto& reports) { return !reports.empty(); };

  ASSERT_EQ(test.run(), 0);
  ASSERT_EQ(test.reports.size(), 1u);
  const std::string refused = "{\"error\":\"invalid args for command `take`: ";
  const std::string function = refused + "a function is not a JSON value\"}";
  const std::string object = refused + "the object cannot be written as JSON\"}";
  const std::string value = refused + "the value cannot be written as JSON\"}";
  // The forbidden call carries a function too but gets the ACL refusal, so the access check comes
  // before its arguments are judged.
  EXPECT_EQ(test.reports[0].text,
            "{\"func\":" + function + ",\"symbol\":" + value + ",\"bigint\":" + value +
                ",\"cyclic\":" + object + ",\"toJsonGivesNothing\":" + object +
                ",\"straightFunction\":" + function +
                R"(,"refusedFirst":{"error":"Command forbidden not allowed by ACL"}})");
  EXPECT_EQ(test.handled, std::vector<std::string>{"report"});
}

TEST(CommandBridge, LongArgumentsArriveWholeInTheOrderTheyWereSent) {
  // Long texts travel apart from the call message, through a buffer the page
  // API reuses: every call must still bring exactly its own arguments, also
  // after a longer one and when its characters take several bytes.
  const std::string script = R"JS(
    const calls = [
      {s: 'a'.repeat(200000)},
      {s: 'b'.repeat(70000)},
      {s: 'ñ€😀\u2028'.repeat(30000)},
      {s: '\uD800x'.repeat(40000)},
      {s: 'c'.repeat(65530)},
      {s: 'é'.repeat(100)},
    ];
    const same = [];
    for (const args of calls) {
      const back = await pelora.invoke('echo', args);
      same.push(back.s === args.s);
    }
    await pelora.invoke('report', same);
  )JS";
  TestApp test({{"/index.html", page(script)}});
  std::vector<std::size_t> sizes;
  test.commands["echo"] = [&](Invocation& call) {
    sizes.push_back(call.payload().text().size());
    call.resolve(Json::raw(std::string(call.payload().text())));
  };
  test.done_when = [](const auto& reports) { return !reports.empty(); };

  ASSERT_EQ(test.run(30), 0);
  ASSERT_EQ(test.reports.size(), 1u);
  // A lone surrogate crosses escaped, as JSON writes it, and comes back.
  EXPECT_EQ(test.reports[0].text, "[true,true,true,true,true,true]");
  const std::vector<std::size_t> expected = {200008,        70008, 30000 * 12 + 8,
                                             40000 * 7 + 8, 65538, 208};
  EXPECT_EQ(sizes, expected);
}

TEST(CommandBridge, AnswerAfterTheCallersWindowClosedIsDropped) {
  // The handler closes the calling window and answers only once its web
  // view is gone: the answer has nowhere to go and must do no harm.
  TestApp test({{"/index.html", page("await pelora.invoke('close_me', {});")}});
  // The window is not made at start, so setup can create it with an on_destroyed callback of its
  // own.
  test.context.windows.front().create_at_start = false;
  std::optional<Invocation> pending;
  bool answered_after_close = false;
  test.commands["close_me"] = [&](Invocation& call) {
    // The call is moved out of the handler to be answered later, and the window is closed while
    // the call is still pending.
    pending.emplace(std::move(call));
    (void)test.app().window("main")->close();
  };
  test.setup = [&](App& app) -> platform::Result<void> {
    platform::WebViewOptions options;
    options.on_destroyed = [&] {
      if (!pending) return;
      pending->resolve(Json::string("too late"));
      // answered() is read after resolving with no web view left. The test expects true, so the
      // Invocation counts as answered though the answer went nowhere.
      answered_after_close = pending->answered();
    };
    auto created = app.create_window(test_window(), std::move(options));
    if (!created) return std::move(created).take_error();
    return platform::success();
  };
  EXPECT_EQ(test.run(), 0);
  EXPECT_TRUE(answered_after_close);
}

}  // namespace
}  // namespace pelora::test
