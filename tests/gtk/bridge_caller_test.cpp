// Which document a call is credited to, and what the bridge takes from the
// page: the document that called as the engine holds it, never one it has
// left; opaque documents are refused; texts cross whole; oversized calls stay
// in the page.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "../support/address_sanitizer.h"
#include "harness.h"

namespace pelora::test {
namespace {

using platform::CallerOrigin;
using platform::Json;

// A top page whose script runs beside a frame that shows first.html, which
// the script may send on to second.html.
std::map<std::string, std::string> top_with_frame(const std::string& script) {
  // The top page is index.html, with the script and an iframe of first.html. second.html is there
  // for scripts that move the frame on.
  return {{"/index.html", page(script, "<iframe src=\"first.html\"></iframe>")},
          {"/first.html", "<!doctype html><p>first</p>"},
          {"/second.html", "<!doctype html><p>second</p>"}};
}

// True when any access check saw the command, so a false result shows a call was stopped before
// the access rules were asked.
bool seen(const TestApp& test, const std::string& command) {
  return std::any_of(test.seen_access.begin(), test.seen_access.end(),
                     [&](const SeenAccess& s) { return s.command == command; });
}

// The stale call's callback never runs and no access check sees 'stale'. The probe sent afterwards
// through the current page is still answered.
TEST(CommandBridgeCaller, ReplacedDocumentsCallsAreCreditedToNobody) {
  // The top page keeps the post function of its frame's first document and
  // uses it once the frame shows another document.
  TestApp test(top_with_frame(R"JS(
    const frame = document.querySelector('iframe');
    await new Promise((resolve) => frame.onload = resolve);
    const oldPost = frame.contentWindow.__bridgePost;
    const key = window.__bridgeInvokeKey;
    frame.src = 'second.html';
    await new Promise((resolve) => frame.onload = resolve);
    let answered = false;
    oldPost('stale', key, '{}', () => { answered = true; });
    const current = await pelora.invoke('probe', {});
    await pelora.invoke('report', {answered, current});
  )JS"));
  test.commands["probe"] = [](Invocation& call) { call.resolve(Json::string("ok")); };
  test.done_when = [](const auto& reports) { return !reports.empty(); };

  ASSERT_EQ(test.run(), 0);
  ASSERT_EQ(test.reports.size(), 1u);
  EXPECT_EQ(test.reports[0].text, R"({"answered":false,"current":"ok"})");
  EXPECT_FALSE(seen(test, "stale"));
}

// The first document is registered only after it has called. The report comes after the code from
// allocate_until, whose condition is collected.has('first'), so 'first' appears in it only once
// that document has been collected.
TEST(CommandBridgeCaller, DocumentsThatCalledAreFreedOnceReplaced) {
  // Nothing the bridge keeps for a document that called may keep that
  // document once its frame has moved on.
  TestApp test(top_with_frame(R"JS(
    const frame = document.querySelector('iframe');
    await new Promise((resolve) => frame.onload = resolve);
    const collected = new Set();
    const registry = new FinalizationRegistry((name) => collected.add(name));
    const answer = await new Promise((resolve) => frame.contentWindow.__bridgePost(
        'probe', window.__bridgeInvokeKey, '{}', (ok, text) => resolve(text)));
    registry.register(frame.contentDocument, 'first');
    frame.src = 'second.html';
    await new Promise((resolve) => frame.onload = resolve);
  )JS" + allocate_until("collected.has('first')") +
                              R"JS(
    await pelora.invoke('report', {answer, collected: [...collected]});
  )JS"));
  test.commands["probe"] = [](Invocation& call) { call.resolve(Json::string("ok")); };
  test.done_when = [](const auto& reports) { return !reports.empty(); };

  ASSERT_EQ(test.run(30), 0);
  ASSERT_EQ(test.reports.size(), 1u);
  // The answer is the JSON text "ok" with its quotes, since __bridgePost's callback receives the
  // answer as text, not as a parsed value.
  EXPECT_EQ(test.reports[0].text, R"({"answer":"\"ok\"","collected":["first"]})");
}

TEST(CommandBridgeCaller, OpaqueDocumentsAreRefusedWhateverTheRules) {
  // Every rule admits everything here; only the bridge itself can refuse.
  const std::string frame_script =
      "<script>pelora.invoke('probe', {}).then((v) => parent.postMessage({value: v}, '*'),"
      " (e) => parent.postMessage({error: e}, '*'));</script>";
  // Each double quote becomes &quot;, so the frame's script fits inside the double-quoted srcdoc
  // attribute.
  std::string srcdoc;
  for (char c : frame_script) srcdoc += c == '"' ? std::string("&quot;") : std::string(1, c);
  // sandbox="allow-scripts" without allow-same-origin gives the frame an opaque origin. The frame
  // hands its outcome to the top page by postMessage, and the top page reports it.
  const std::string top =
      page(R"JS(
    const answer = await new Promise((resolve) => {
      window.addEventListener('message', (e) => resolve(e.data));
    });
    await pelora.invoke('report', answer);
  )JS",
           "<iframe sandbox=\"allow-scripts\" srcdoc=\"" + srcdoc + "\"></iframe>");
  TestApp test({{"/index.html", top}});
  test.commands["probe"] = [](Invocation& call) { call.resolve(Json::string("ran")); };
  test.done_when = [](const auto& reports) { return !reports.empty(); };

  ASSERT_EQ(test.run(), 0);
  ASSERT_EQ(test.reports.size(), 1u);
  // The refusal carries the ACL message although test.allow is left unset. seen() is false because
  // the access rules were never asked.
  EXPECT_EQ(test.reports[0].text, R"({"error":"Command probe not allowed by ACL"})");
  EXPECT_FALSE(seen(test, "probe"));
}

// The URL a call is credited with is read when the call is sent. The call started before pushState
// still reports index.html, and later calls see the replaced path with its query and then the
// added hash.
TEST(CommandBridgeCaller, HistoryChangesAroundACallKeepItAnsweredAndCredited) {
  const std::string script = R"JS(
    const out = {};
    const pending = pelora.invoke('where', {});
    history.pushState({}, '', '/pushed');
    out.beforePush = await pending;
    history.replaceState({}, '', '/replaced?q=1');
    out.afterReplace = await pelora.invoke('where', {});
    location.hash = 'part';
    out.afterHash = await pelora.invoke('where', {});
    await pelora.invoke('report', out);
  )JS";
  TestApp test({{"/index.html", page(script)}});
  test.commands["where"] = [](Invocation& call) {
    call.resolve(Json::string(call.caller().origin.url));
  };
  test.done_when = [](const auto& reports) { return !reports.empty(); };

  ASSERT_EQ(test.run(), 0);
  ASSERT_EQ(test.reports.size(), 1u);
  EXPECT_EQ(test.reports[0].text, R"({"beforePush":"app://localhost/index.html",)"
                                  R"("afterReplace":"app://localhost/replaced?q=1",)"
                                  R"("afterHash":"app://localhost/replaced?q=1#part"})");
  for (const auto& s : test.seen_access) EXPECT_EQ(s.caller.origin.kind, CallerOrigin::Kind::local);
}

TEST(CommandBridgeCaller, TextsWithLoneSurrogatesCrossWholeWithReplacementCharacters) {
  // Through invoke and straight through the native function, which a page
  // may call itself: neither may turn into a shorter, valid text.
  const std::string script = R"JS(
    const out = {};
    try { await pelora.invoke('echo\uDC00', {}); } catch (e) { out.name = e; }
    const key = window.__bridgeInvokeKey;
    out.direct = await new Promise((resolve) =>
        window.__bridgePost('echo', key, '"a\uD800b\uDC00\uD83D\uDE00"', (ok, text) => resolve(text)));
    out.viaInvoke = await pelora.invoke('echo', {k: 'x\uD800'});
    await pelora.invoke('report', out);
  )JS";
  TestApp test({{"/index.html", page(script)}});
  std::vector<std::string> payloads;
  test.commands["echo"] = [&](Invocation& call) {
    payloads.push_back(std::string(call.payload().text()));
    call.resolve(Json::raw(std::string(call.payload().text())));
  };
  test.done_when = [](const auto& reports) { return !reports.empty(); };

  ASSERT_EQ(test.run(), 0);
  ASSERT_EQ(test.reports.size(), 1u);
  EXPECT_EQ(test.reports[0].text,
            "{\"name\":\"Command echo\xEF\xBF\xBD not found\","
            "\"direct\":\"\\\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xF0\x9F\x98\x80\\\"\","
            "\"viaInvoke\":{\"k\":\"x\\ud800\"}}");
  // Only two payloads are kept: the name with U+FFFD matches no 'echo' handler, though it is still
  // in the handled list.
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[0],
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xF0\x9F\x98\x80\"");
  const std::vector<std::string> handled = {"echo\xEF\xBF\xBD", "echo", "echo", "report"};
  EXPECT_EQ(test.handled, handled);
}

// This process's resident memory and its peak since the last reset, in KiB.
struct Memory {
  long resident = 0;
  long peak = 0;
};

// Reads VmRSS and VmHWM from /proc/self/status. substr(6) drops the label, and std::stol skips the
// spaces and stops at " kB". A missing line leaves its field at 0.
Memory memory_now() {
  std::ifstream status("/proc/self/status");
  Memory memory;
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) memory.resident = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) memory.peak = std::stol(line.substr(6));
  }
  return memory;
}

// Writing 5 to clear_refs resets the kernel's peak resident figure, VmHWM, to the current resident
// size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The 8388608-byte limit covers the command name and the arguments together. The 64 MiB text, the
// 64 MiB of bytes and the 9 MiB name are refused. The 8388604 bytes of 'take' arguments plus the
// 4-byte name come to exactly 8388608 and are let through, the only call the handler sees.
TEST(CommandBridgeCaller, OversizedCallsAreRefusedWithoutReachingThisProcess) {
  PELORA_SKIP_UNDER_ADDRESS_SANITIZER("memory figures are the sanitizer's");
  // 64 MiB as text and as bytes: the UI process must not even hold it once.
  const std::string script = R"JS(
    await pelora.invoke('report', 'ready');
    const out = {};
    const key = window.__bridgeInvokeKey;
    const text = 'x'.repeat(64 * 1024 * 1024);
    out.text = await new Promise((resolve) =>
        window.__bridgePost('take', key, text, (ok, answer) => resolve([ok, answer])));
    try { await pelora.invoke('take', new Uint8Array(64 * 1024 * 1024)); }
    catch (e) { out.bytes = e; }
    out.longName = await new Promise((resolve) =>
        window.__bridgePost('y'.repeat(9 * 1024 * 1024), key, '{}', (ok, answer) => resolve(ok)));
    out.justUnder = await pelora.invoke('take', new Uint8Array(8 * 1024 * 1024 - 4));
    await pelora.invoke('report', out);
  )JS";
  TestApp test({{"/index.html", page(script)}});
  std::vector<size_t> taken;
  test.commands["take"] = [&](Invocation& call) {
    taken.push_back(call.payload().text().size());
    call.resolve(Json::number(static_cast<long long>(call.payload().text().size())));
  };
  std::optional<Memory> before;
  Memory after;
  // The first report, 'ready', marks the baseline: the peak is reset, the current figures are kept
  // and the run goes on. The second report ends the run and records memory after all the large
  // calls.
  test.done_when = [&](const auto& reports) {
    if (reports.size() == 1) {
      reset_peak();
      before = memory_now();
      return false;
    }
    after = memory_now();
    return true;
  };

  ASSERT_EQ(test.run(60), 0);
  ASSERT_EQ(test.reports.size(), 2u);
  const std::string too_large =
      "the call is too large: its command and arguments may take at most 8388608 bytes";
  EXPECT_EQ(test.reports[1].text, "{\"text\":[false,\"" + too_large + "\"],\"bytes\":\"" +
                                      too_large + "\",\"longName\":false,\"justUnder\":8388604}");
  EXPECT_EQ(taken, std::vector<size_t>{8388604u});
  ASSERT_TRUE(before);
  // The one call let through is 8 MiB, held at most twice on its way.
  EXPECT_LT(after.peak - before->resident, 32 * 1024) << "KiB";
}

// Each call carries JSON.stringify of 6,000,000 characters, which is 6,000,002 bytes with its
// quotes, the same number each held call is finally resolved with.
TEST(CommandBridgeCaller, AHeldCallKeepsNoCopyOfItsPayloadOnceReleased) {
  PELORA_SKIP_UNDER_ADDRESS_SANITIZER("memory figures are the sanitizer's");
  // Five 6 MB calls held unanswered after their arguments were read: only
  // the answers are owed, not the payloads.
  const std::string script = R"JS(
    await pelora.invoke('report', 'ready');
    const text = JSON.stringify('z'.repeat(6 * 1000 * 1000));
    const held = [];
    for (let i = 0; i < 5; i++) held.push(pelora.invoke('hold', text));
    await pelora.invoke('report', 'sent');
    const sizes = await Promise.all(held);
    await pelora.invoke('report', sizes);
  )JS";
  TestApp test({{"/index.html", page(script)}});
  std::vector<Invocation> holding;
  test.commands["hold"] = [&](Invocation& call) {
    // The payload is released before the Invocation is kept, so only the pending answer stays.
    // Five held payloads would be about 30 MB, above the 12 MiB the test allows.
    call.release_payload();
    holding.push_back(std::move(call));
  };
  std::optional<Memory> before;
  std::optional<Memory> while_held;
  // Memory is read at 'ready' and again at 'sent', once all five calls are held. Only then are the
  // calls resolved and dropped, which lets Promise.all finish and send the third report that ends
  // the run.
  test.done_when = [&](const auto& reports) {
    if (reports.size() == 1) {
      before = memory_now();
    } else if (reports.size() == 2) {
      while_held = memory_now();
      for (auto& call : holding) call.resolve(Json::number(6000002ll));
      holding.clear();
    }
    return reports.size() == 3;
  };

  ASSERT_EQ(test.run(60), 0);
  ASSERT_EQ(test.reports.size(), 3u);
  EXPECT_EQ(test.reports[2].text, "[6000002,6000002,6000002,6000002,6000002]");
  ASSERT_TRUE(before && while_held);
  EXPECT_LT(while_held->resident - before->resident, 12 * 1024) << "KiB";
}

}  // namespace
}  // namespace pelora::test
