// What a page registers through the built-in modules lives as long as the
// page: a reload or a new document in the window releases it.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <string>

#include "../support/address_sanitizer.h"
#include "harness.h"
#include "platform/framework/builtin_commands.h"

namespace pelora::test {
namespace {

using platform::Json;

// Heap bytes the process holds: small blocks and mapped large ones alike.
std::size_t heap_in_use() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// One mebibyte, 1 << 20 = 1048576 bytes: the unit of the final tolerance and of the failure
// message.
constexpr std::size_t kMiB = 1 << 20;

TEST(PageState, ListenersOfAPageAreReleasedWhenItReloads) {
  PELORA_SKIP_UNDER_ADDRESS_SANITIZER("memory figures are the sanitizer's");
  // Names at the length limit, enough of them to stand out from the engine's
  // own allocations.
  constexpr int kNames = 16384;
  // The same script runs on both loads. On the first load 'remembered' yields null, so it
  // registers kNames listeners in 64 rounds of 256 concurrent calls and keeps the first id. After
  // the reload it gets that id back and tries to remove the listener, reporting the error it
  // meets.
  const std::string script = R"JS(
    const kept = await pelora.invoke('remembered');
    const name = (i) => (i + ':').padEnd()JS" +
                             std::to_string(platform::max_event_name_bytes) + R"JS(, 'x');
    if (kept === null) {
      await pelora.invoke('report', {phase: 'ready'});
      const ids = [];
      for (let i = 0; i < )JS" +
                             std::to_string(kNames) +
                             R"JS(; i += 256) {
        const batch = [];
        for (let j = i; j < i + 256; j++) {
          batch.push(pelora.invoke('builtin:appinfo|register_listener', {event: name(j)}));
        }
        ids.push(...await Promise.all(batch));
      }
      await pelora.invoke('remember', {id: ids[0]});
      await pelora.invoke('report', {phase: 'registered'});
    } else {
      let outcome = 'removed';
      try {
        await pelora.invoke('builtin:appinfo|remove_listener', {event: name(0), id: kept.id});
      } catch (e) {
        outcome = e;
      }
      await pelora.invoke('report', {phase: 'reloaded', outcome});
    }
  )JS";
  TestApp test({{"/index.html", page(script)}});
  auto builtins = platform::make_builtin_commands({.name = "Test",
                                                   .version = "1.0.0",
                                                   .identifier = "org.example.test",
                                                   .installer_kind_marker = ""});
  test.context.builtin_commands = std::move(builtins.commands);
  // Both parts of make_builtin_commands go to the context: the commands the page calls, and
  // page_gone, which the reload is expected to set off so that the listeners are released.
  test.context.page_gone = std::move(builtins.page_gone);

  // Starts as the text null, so the first load sees JSON null. It lives in the test process, so it
  // outlasts the reload.
  std::string remembered = "null";
  test.commands["remember"] = [&](platform::Invocation& call) {
    remembered = std::string(call.payload().text());
    call.resolve(Json::null());
  };
  test.commands["remembered"] = [&](platform::Invocation& call) {
    call.resolve(Json::raw(remembered));
  };
  std::size_t at_start = 0;
  std::size_t registered = 0;
  std::size_t reloaded = 0;
  test.done_when = [&](const std::vector<Report>& reports) {
    // The harness's record of every call is the test's, not the page's.
    std::vector<SeenAccess>().swap(test.seen_access);
    const std::string& last = reports.back().text;
    if (last == R"({"phase":"ready"})") {
      at_start = heap_in_use();
    } else if (last == R"({"phase":"registered"})") {
      registered = heap_in_use();
      // The reload starts the script again, this time in its second branch.
      webkit_web_view_reload(find_web_view("main"));
    } else {
      reloaded = heap_in_use();
      return true;
    }
    return false;
  };

  ASSERT_EQ(test.run(60), 0);
  ASSERT_EQ(test.reports.size(), 3u);
  // remembered holds the payload text {"id":N}; substr(6, size - 7) drops the six characters
  // before N and the closing brace, so {"id":42} gives 42. name(0) is "0:" padded with x up to the
  // limit, hence limit - 2 x's.
  EXPECT_EQ(test.reports[2].text,
            R"({"phase":"reloaded","outcome":"no listener )" +
                remembered.substr(6, remembered.size() - 7) + R"( is registered for the event 0:)" +
                std::string(platform::max_event_name_bytes - 2, 'x') + R"("})");
  const std::size_t names_bytes = kNames * platform::max_event_name_bytes;
  // The names alone take kNames times the limit in bytes. After the reload the heap must be back
  // within 4 MiB of where it started.
  EXPECT_GE(registered, at_start + names_bytes) << "the page's listeners were not held";
  EXPECT_LT(reloaded, at_start + 4 * kMiB)
      << "after the reload the process still holds " << (reloaded - at_start) / kMiB << " MiB";
}

}  // namespace
}  // namespace pelora::test
