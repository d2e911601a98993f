/*
 * Tests wait_for_seniat_result with a fake clock and a scripted source, so no real time passes.
 * Each receive_for call is one slice: the script says what it brings and how long it took, and the
 * clock moves by that much. The wait asks for 400 ms slices and takes the first text that arrives.
 * It ends with "cerrada" on a disconnect or when the window is no longer open, and gives up after
 * the first slice that ends more than 300 s from the start. Whatever the outcome, it must release
 * the source and its share of the window.
 */
#include "commands/seniat/seniat_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "../fake_app.h"

namespace pelora::commands {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class FakeClock final : public MonotonicClock {
 public:
  Clock::time_point now() const override { return now_; }
  void advance(Clock::duration by) { now_ += by; }
  Clock::duration elapsed() const { return now_ - start_; }

 private:
  // The clock starts away from zero, so elapsed is measured from start_ and not from the epoch.
  Clock::time_point start_ = Clock::time_point(1000h);
  Clock::time_point now_ = start_;
};

// One receive slice of the wait: what it brings, after how long.
struct Slice {
  SeniatReceive received;
  Clock::duration lasted;
};

// Plays the channel: asks `script` what the n-th slice (from 1) brings and
// moves the fake clock by as long as that slice took.
class ScriptedSource final : public SeniatResultSource {
 public:
  ScriptedSource(FakeClock& clock, std::function<Slice(int)> script, int* slices,
                 std::vector<std::chrono::milliseconds>* asked, bool* released)
      : clock_(clock),
        script_(std::move(script)),
        slices_(slices),
        asked_(asked),
        released_(released) {}
  // Set when the wait destroys its unique_ptr, which shows the source was released.
  ~ScriptedSource() override { *released_ = true; }

  SeniatReceive receive_for(std::chrono::milliseconds slice) override {
    asked_->push_back(slice);
    // The counter is increased before the script is asked, so slices are numbered from 1.
    Slice next = script_(++*slices_);
    clock_.advance(next.lasted);
    return std::move(next.received);
  }

 private:
  FakeClock& clock_;
  std::function<Slice(int)> script_;
  int* slices_;
  std::vector<std::chrono::milliseconds>* asked_;
  bool* released_;
};

// A slice that brings nothing and uses its whole 400 ms.
Slice quiet() { return {SeniatReceive::timed_out(), 400ms}; }

class OpenWindow final : public platform::Window {
 public:
  const std::string& label() const override { return label_; }
  platform::Result<void> set_title(std::string) override { return platform::success(); }
  platform::Result<void> unminimize() override { return platform::success(); }
  platform::Result<void> set_focus() override { return platform::success(); }
  platform::Result<void> close() override { return platform::success(); }
  bool is_open() const override { return open; }
  bool open = true;

 private:
  std::string label_ = "seniat";
};

struct WaitRun {
  platform::Result<std::string> outcome = platform::make_error("not run");
  int slices = 0;
  Clock::duration elapsed{};
  std::vector<std::chrono::milliseconds> asked;
  bool source_released = false;
  // The test's own shared_ptr use_count after the wait. A count of 1 means the wait kept no copy.
  long window_owners_after = 0;
};

// Runs the wait against `script`; `window_test` may close the window as the
// slices go by.
WaitRun run_wait(std::function<Slice(int)> script,
                 std::function<void(int, OpenWindow&)> window_test = nullptr) {
  WaitRun run;
  FakeClock clock;
  auto window = std::make_shared<OpenWindow>();
  // window_test runs before the script for slice n, so a window closed here is seen at the end of
  // that same slice.
  auto steered = [&, script = std::move(script)](int n) {
    if (window_test) window_test(n, *window);
    return script(n);
  };
  run.outcome =
      wait_for_seniat_result(std::make_unique<ScriptedSource>(clock, steered, &run.slices,
                                                              &run.asked, &run.source_released),
                             window, clock);
  run.elapsed = clock.elapsed();
  run.window_owners_after = window.use_count();
  return run;
}

// full_slices is arrives_at / 400 ms. At 150 ms that is 0, so the first slice brings the text. At
// 300 s + 300 ms, 750 quiet slices end at exactly 300 s, which is not past the limit. The 751st
// slice then brings the text after 300 ms and is still taken.
TEST(WaitForSeniatResult, TakesTheFirstTextThatArrivesBeforeTheLimitIsTested) {
  struct Row {
    const char* what;
    Clock::duration arrives_at;
  };
  const Row rows[] = {
      {"in the first slice", 150ms},
      {"at 299 s", 299s},
      {"at 300 s exactly", 300s},
      {"in the slice that ends after 300 s", 300s + 300ms},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto full_slices = static_cast<int>(row.arrives_at / 400ms);
    WaitRun run = run_wait([&](int n) -> Slice {
      if (n <= full_slices) return quiet();
      return {SeniatReceive::arrived("J123456789%20A"), row.arrives_at - full_slices * 400ms};
    });
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.error();
    EXPECT_EQ(*run.outcome, "J123456789%20A");
    EXPECT_EQ(run.slices, full_slices + 1);
    EXPECT_EQ(run.elapsed, row.arrives_at);
  }
}

TEST(WaitForSeniatResult, GivesUpAtTheEndOfTheFirstSliceEndingAfterMoreThan300s) {
  WaitRun run = run_wait([](int) { return quiet(); });
  ASSERT_FALSE(run.outcome.ok());
  EXPECT_EQ(run.outcome.error(), "El SENIAT no respondió a tiempo.");
  // 750 slices end at 300 s exactly, which is not more than the limit.
  EXPECT_EQ(run.slices, 751);
  // 751 × 400 ms is 300.4 s.
  EXPECT_EQ(run.elapsed, 300s + 400ms);
  EXPECT_TRUE(
      std::all_of(run.asked.begin(), run.asked.end(), [](auto slice) { return slice == 400ms; }));
  EXPECT_TRUE(run.source_released);
  EXPECT_EQ(run.window_owners_after, 1) << "the wait let go of the window";
}

TEST(WaitForSeniatResult, EndsWithCerradaWhenTheWindowGoes) {
  struct Row {
    const char* what;
    std::function<Slice(int)> script;
    std::function<void(int, OpenWindow&)> window_test;
    int slices;
  };
  const Row rows[] = {
      {"the channel reports that the sending end is gone",
       [](int n) -> Slice {
         if (n < 5) return quiet();
         // The fifth slice reports disconnected after 10 ms, so the wait stops there without any
         // window test.
         return {SeniatReceive::disconnected(), 10ms};
       },
       nullptr, 5},
      {"the window is gone at the end of a quiet slice", [](int) { return quiet(); },
       [](int n, OpenWindow& w) { w.open = n < 3; }, 3},
      // The window test comes before the limit test.
      {"the window is gone as the limit passes", [](int) { return quiet(); },
       [](int n, OpenWindow& w) { w.open = n < 751; }, 751},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WaitRun run = run_wait(row.script, row.window_test);
    ASSERT_FALSE(run.outcome.ok());
    EXPECT_EQ(run.outcome.error(), "cerrada");
    EXPECT_EQ(run.slices, row.slices);
    EXPECT_TRUE(run.source_released);
  }
}

// An empty text counts as an arrival, not as a quiet slice, and is returned as the result.
TEST(WaitForSeniatResult, AnEmptyTextIsAResult) {
  WaitRun run = run_wait([](int) -> Slice { return {SeniatReceive::arrived(""), 1ms}; });
  ASSERT_TRUE(run.outcome.ok());
  EXPECT_EQ(*run.outcome, "");
}

}  // namespace
}  // namespace pelora::commands
