// Who may reach a command: the per-run key, and the caller's origin as the
// engine reports it for the very frame that called.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "harness.h"

namespace pelora::test {
namespace {

using platform::CallerOrigin;

TEST(CommandBridgeTrust, CallsWithoutTheRightKeyAreNeverAnswered) {
  // The native post function is reachable by any page script; only the key
  // makes a call count. Calls are answered in order, so once the later good
  // call has its answer, every forged one has been heard and dropped.
  const std::string script = R"JS(
    const post = window.__bridgePost;
    const key = window.__bridgeInvokeKey;
    const answered = [];
    const forged = {
      wrong: 'f'.repeat(key.length),
      nearMiss: key.slice(0, -1) + (key.endsWith('0') ? '1' : '0'),
      empty: '',
      prefix: key.slice(0, 16),
      longer: key + '0',
    };
    for (const [name, value] of Object.entries(forged)) {
      post('secret', value, '{}', () => answered.push(name));
    }
    try { post('secret', undefined, '{}', () => answered.push('missing')); } catch (e) {}
    const good = await pelora.invoke('ping', {});
    await pelora.invoke('report', {answered, good, keyLength: key.length});
  )JS";
  TestApp test({{"/index.html", page(script)}});
  test.commands["ping"] = [](Invocation& call) { call.resolve(platform::Json::string("pong")); };
  test.done_when = [](const auto& reports) { return !reports.empty(); };

  ASSERT_EQ(test.run(), 0);
  ASSERT_EQ(test.reports.size(), 1u);
  EXPECT_EQ(test.reports[0].text, R"({"answered":[],"good":"pong","keyLength":32})");
  for (const auto& seen : test.seen_access) EXPECT_NE(seen.command, "secret");
  for (const auto& name : test.handled) EXPECT_NE(name, "secret");
  EXPECT_EQ(test.invoke_key.size(), 32u);
}

TEST(CommandBridgeTrust, ForgedCallsLeaveNothingBehindInThePage) {
  // A forged call is never answered, but the bridge must not hold on to its
  // callback either, or a page could pile them up without end. The engine
  // collects what nothing holds once the page allocates enough; a callback
  // that never left the page shows that a collection has run.
  const std::string script = R"JS(
    const post = window.__bridgePost;
    const collected = new Set();
    const registry = new FinalizationRegistry((name) => collected.add(name));
    (() => {
      for (let i = 0; i < 20; i++) {
        const callback = () => {};
        registry.register(callback, 'forged');
        post('secret', 'not the key', '{}', callback);
      }
      registry.register(() => {}, 'unused');
    })();
    await pelora.invoke('ping', {});
  )JS" + allocate_until("collected.size === 2") +
                             R"JS(
    await pelora.invoke('report', [...collected].sort());
  )JS";
  TestApp test({{"/index.html", page(script)}});
  test.commands["ping"] = [](Invocation& call) { call.resolve(platform::Json::string("pong")); };
  test.done_when = [](const auto& reports) { return !reports.empty(); };

  ASSERT_EQ(test.run(30), 0);
  ASSERT_EQ(test.reports.size(), 1u);
  EXPECT_EQ(test.reports[0].text, R"(["forged","unused"])");
}

TEST(CommandBridgeTrust, CrossOriginFrameIsCheckedWithItsOwnOrigin) {
  LoopbackHttpServer remote(page(R"JS(
    let answer;
    try { answer = {value: await pelora.invoke('probe', {})}; } catch (e) { answer = {error: e}; }
    await pelora.invoke('report', {frame: 'remote', answer});
  )JS"));
  const std::string top = page(R"JS(
    let answer;
    try { answer = {value: await pelora.invoke('probe', {})}; } catch (e) { answer = {error: e}; }
    await pelora.invoke('report', {frame: 'top', answer});
  )JS",
                               "<iframe src=\"" + remote.origin() + "/frame.html\"></iframe>");
  TestApp test({{"/index.html", top}});
  test.allow = [](const platform::AccessRequest& request) {
    return request.command == "report" || request.caller.origin.kind == CallerOrigin::Kind::local;
  };
  test.commands["probe"] = [](Invocation& call) { call.resolve(platform::Json::string("ok")); };
  test.done_when = [](const auto& reports) { return reports.size() == 2; };

  ASSERT_EQ(test.run(), 0);
  std::map<std::string, std::string> reported;
  for (const auto& report : test.reports) {
    reported[report.caller.origin.url] = report.text;
  }
  const std::string frame_url = remote.origin() + "/frame.html";
  EXPECT_EQ(reported["app://localhost/index.html"], R"({"frame":"top","answer":{"value":"ok"}})");
  EXPECT_EQ(reported[frame_url],
            R"({"frame":"remote","answer":{"error":"Command probe not allowed by ACL"}})");

  int probes = 0;
  for (const auto& seen : test.seen_access) {
    if (seen.command != "probe") continue;
    ++probes;
    const bool local = seen.caller.origin.kind == CallerOrigin::Kind::local;
    EXPECT_EQ(seen.caller.main_frame, local);
    EXPECT_EQ(seen.caller.origin.url, local ? "app://localhost/index.html" : frame_url);
    EXPECT_EQ(seen.caller.window_label, "main");
  }
  EXPECT_EQ(probes, 2);
  EXPECT_EQ(std::count(test.handled.begin(), test.handled.end(), "probe"), 1);
}

}  // namespace
}  // namespace pelora::test
