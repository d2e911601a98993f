// What the bridge leaves to the page's script heap: a call must not give the
// garbage collector work of its own, or every few dozen calls the page waits
// for a collection and the collector's helper threads are woken.

#include <gtest/gtest.h>

#include <string>

#include "../support/address_sanitizer.h"
#include "harness.h"

namespace pelora::test {
namespace {

using platform::Json;

// A collection of any kind clears a weak reference to a young object that
// nothing else holds; each one found cleared is counted and replaced. A count,
// not a time: the collector brought forward runs on its own timer.
TEST(CommandBridge, CallsDoNotBringCollectionsOfTheirOwn) {
  PELORA_SKIP_UNDER_ADDRESS_SANITIZER(
      "each call takes several times longer under the sanitizer, and the collector's own timer "
      "runs as often in that time as the bridge would make it");
  const std::string script = R"JS(
    const calls = 10000;
    let canary = new WeakRef({});
    let collections = 0;
    for (let i = 0; i < calls; i++) {
      await pelora.invoke('noop');
      if (canary.deref() === undefined) {
        collections++;
        canary = new WeakRef({});
      }
    }
    await pelora.invoke('report', collections);
  )JS";
  TestApp test({{"/index.html", page(script)}});
  test.commands["noop"] = [](Invocation& call) { call.resolve(Json::null()); };
  test.done_when = [](const auto& reports) { return !reports.empty(); };
  ASSERT_EQ(test.run(60), 0);
  ASSERT_EQ(test.reports.size(), 1u);
  // The page's own promises and closures may fill the young generation once
  // or twice in this many calls; with the bridge adding collections of its
  // own there were ten and more.
  EXPECT_LE(std::stoi(test.reports[0].text), 3);
}

}  // namespace
}  // namespace pelora::test
