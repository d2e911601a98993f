#include "platform/runtime/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pelora::platform {
namespace {

using ::testing::MatchesRegex;

// A guard against a hung test, never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(60);

template <class T>
T wait_for(std::future<T>& future) {
  if (future.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "no answer in time";
    std::abort();  // the runtime still holds references into this test
  }
  return future.get();
}

// Records which thread a task and its job ran on.
struct Threads {
  std::thread::id before;
  std::thread::id job;
  std::thread::id after;
  int value = 0;
};

Task run_recording_threads(std::promise<Threads>& done) {
  Threads seen;
  seen.before = std::this_thread::get_id();
  auto value = co_await run_blocking([&seen] {
    seen.job = std::this_thread::get_id();
    return 42;
  });
  seen.after = std::this_thread::get_id();
  seen.value = value.ok() ? *value : -1;
  done.set_value(seen);
}

TEST(Runtime, TaskRunsOnAWorkerAndResumesThereAfterItsJob) {
  std::promise<Threads> done;
  auto answer = done.get_future();
  spawn(run_recording_threads(done));
  const Threads seen = wait_for(answer);

  EXPECT_EQ(seen.value, 42);
  EXPECT_NE(seen.before, std::this_thread::get_id()) << "spawn must not run the task inline";
  EXPECT_NE(seen.job, seen.before) << "the job must run on the blocking pool";
  EXPECT_NE(seen.after, seen.job) << "the task must resume on a worker, not the pool thread";
}

Task run_text_job(std::function<Result<std::string>()> job,
                  std::promise<Result<std::string>>& done) {
  done.set_value(co_await run_blocking(job));
}

TEST(Runtime, JobOutcomesReachTheTaskAsOneResult) {
  struct NotAnException {};
  struct Case {
    const char* name;
    std::function<Result<std::string>()> job;
    bool ok;
    // The value or error text exactly, or a pattern of the runtime's text.
    std::string expected;
    bool pattern = false;
  };
  const Case cases[] = {
      {"value", [] { return Result<std::string>("done"); }, true, "done"},
      {"the job's own error, not wrapped",
       [] { return Result<std::string>(make_error("La impresora cortó")); }, false,
       "La impresora cortó"},
      {"std exception", []() -> Result<std::string> { throw std::runtime_error("disk on fire"); },
       false, "blocking job [0-9]+ failed: disk on fire", true},
      {"anything else thrown", []() -> Result<std::string> { throw NotAnException{}; }, false,
       "blocking job [0-9]+ failed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<Result<std::string>> done;
    auto answer = done.get_future();
    spawn(run_text_job(c.job, done));
    const auto result = wait_for(answer);
    ASSERT_EQ(result.ok(), c.ok);
    const std::string& seen = c.ok ? *result : result.error();
    if (c.pattern) {
      EXPECT_THAT(seen, MatchesRegex(c.expected));
    } else {
      EXPECT_EQ(seen, c.expected);
    }
  }
}

Task run_void_job(std::promise<bool>& done) {
  bool ran = false;
  Result<void> outcome = co_await run_blocking([&ran] { ran = true; });
  done.set_value(outcome.ok() && ran);
}

TEST(Runtime, JobWithoutValueGivesSuccess) {
  std::promise<bool> done;
  auto answer = done.get_future();
  spawn(run_void_job(done));
  EXPECT_TRUE(wait_for(answer));
}

Task run_bool_job(std::function<bool()> job, std::promise<bool>& done) {
  auto outcome = co_await run_blocking(job);
  done.set_value(outcome.ok() && *outcome);
}

// A job that is still blocked (think of a 300 s lookup wait) must not hold up a
// job submitted after it: the first one is only released by the second.
TEST(Runtime, BlockedJobDoesNotDelayALaterOne) {
  std::promise<void> first_started;
  std::promise<void> release;
  auto released = release.get_future().share();

  std::promise<bool> first_done;
  auto first_answer = first_done.get_future();
  spawn(run_bool_job(
      [&first_started, released] {
        first_started.set_value();
        return released.wait_for(kPatience) == std::future_status::ready;
      },
      first_done));
  first_started.get_future().wait();

  std::promise<bool> second_done;
  auto second_answer = second_done.get_future();
  spawn(run_bool_job(
      [&release] {
        release.set_value();
        return true;
      },
      second_done));

  EXPECT_TRUE(wait_for(second_answer));
  EXPECT_TRUE(wait_for(first_answer)) << "the first job was never released by the second";
}

// Every job waits until all of them are running at once: that needs a pool
// thread per job, up to the pool's bound, and tasks that hold no worker while
// they wait.
TEST(Runtime, AsManyBlockingJobsAsThePoolAllowsRunAtTheSameTime) {
  constexpr int kJobs = static_cast<int>(blocking_pool_limit);
  struct Gate {
    std::mutex mutex;
    std::condition_variable all_in;
    int arrived = 0;
  } gate;
  const auto arrive_and_wait = [&gate] {
    std::unique_lock lock(gate.mutex);
    if (++gate.arrived == kJobs) gate.all_in.notify_all();
    return gate.all_in.wait_for(lock, kPatience, [&gate] { return gate.arrived == kJobs; });
  };

  std::vector<std::promise<bool>> done(kJobs);
  std::vector<std::future<bool>> answers;
  for (auto& promise : done) {
    answers.push_back(promise.get_future());
    spawn(run_bool_job(arrive_and_wait, promise));
  }
  int together = 0;
  for (auto& answer : answers) together += wait_for(answer) ? 1 : 0;
  EXPECT_EQ(together, kJobs);
}

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// Jobs that stall until the test lets each one go, as prints to a printer
// that stopped reading do; they record the order in which they start.
struct StalledJobs {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> started;
  std::vector<bool> released;
  int answered = 0;

  explicit StalledJobs(int count) : released(count, false) {}

  void release(int job) {
    std::lock_guard lock(mutex);
    released[job] = true;
    changed.notify_all();
  }
  void release_all() {
    std::lock_guard lock(mutex);
    released.assign(released.size(), true);
    changed.notify_all();
  }
  template <class Predicate>
  bool wait_until(Predicate done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return done(); });
  }
};

class StalledJob final : public detail::BlockingJob {
 public:
  StalledJob(StalledJobs& jobs, int index) : jobs_(jobs), index_(index) {}
  void run() noexcept override {
    std::unique_lock lock(jobs_.mutex);
    jobs_.started.push_back(index_);
    jobs_.changed.notify_all();
    jobs_.changed.wait(lock, [this] { return bool(jobs_.released[index_]); });
  }
  void abandon(std::string_view) noexcept override {}

 private:
  StalledJobs& jobs_;
  int index_;
};

// The awaiting side of a stalled job: counts the answer once the pool hands
// the job's outcome back.
struct CountedAnswer {
  struct promise_type {
    CountedAnswer get_return_object() noexcept {
      return {std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
  std::coroutine_handle<> handle;
};

CountedAnswer count_answer(StalledJobs& jobs) {
  std::lock_guard lock(jobs.mutex);
  ++jobs.answered;
  jobs.changed.notify_all();
  co_return;
}

TEST(Runtime, StalledJobsBeyondTheBoundWaitTheirTurnOnBoundedThreads) {
  constexpr int kJobs = 600;
  constexpr int kBound = static_cast<int>(blocking_pool_limit);
  // A sanitizer starts a thread of its own along with the process's first
  // one; let that happen before the threads are counted.
  std::thread([] {}).join();
  const std::size_t threads_allowed =
      thread_count() + std::max(1u, std::thread::hardware_concurrency()) + blocking_pool_limit;
  StalledJobs jobs(kJobs);
  for (int i = 0; i < kJobs; ++i) {
    auto job = std::make_unique<StalledJob>(jobs, i);
    job->continuation = count_answer(jobs).handle;
    detail::submit_blocking(std::move(job));
  }

  ASSERT_TRUE(jobs.wait_until([&] { return jobs.started.size() == kBound; }));
  // Give a runaway pool the time to start more than it may.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(thread_count(), threads_allowed);
  {
    std::lock_guard lock(jobs.mutex);
    ASSERT_EQ(jobs.started.size(), static_cast<std::size_t>(kBound));
    std::vector<int> first(jobs.started);
    std::sort(first.begin(), first.end());
    for (int i = 0; i < kBound; ++i) EXPECT_EQ(first[i], i) << "the first jobs queued run first";
  }

  // Each thread that comes free takes the job that has waited longest.
  for (int i = 0; i < 10; ++i) {
    jobs.release(i);
    ASSERT_TRUE(
        jobs.wait_until([&] { return jobs.started.size() == std::size_t(kBound + i + 1); }));
    std::lock_guard lock(jobs.mutex);
    EXPECT_EQ(jobs.started.back(), kBound + i);
  }

  jobs.release_all();
  ASSERT_TRUE(jobs.wait_until([&] { return jobs.answered == kJobs; })) << jobs.answered;
  EXPECT_EQ(jobs.started.size(), static_cast<std::size_t>(kJobs));
  EXPECT_LE(thread_count(), threads_allowed);
}

Task hold_captures_until_resumed(std::shared_ptr<int> payload, std::promise<bool>& done) {
  std::weak_ptr<int> watch = payload;
  auto job = [held = std::move(payload)] { return *held; };
  auto outcome = co_await run_blocking(job);
  // The job's captures (in the product: the whole ticket) are gone by now.
  done.set_value(outcome.ok() && *outcome == 7 && watch.expired());
}

TEST(Runtime, JobCapturesAreReleasedBeforeTheTaskResumes) {
  std::promise<bool> done;
  auto answer = done.get_future();
  spawn(hold_captures_until_resumed(std::make_shared<int>(7), done));
  EXPECT_TRUE(wait_for(answer));
}

struct LifeSign {
  std::atomic<int>* destroyed;
  explicit LifeSign(std::atomic<int>* d) : destroyed(d) {}
  LifeSign(LifeSign&& other) noexcept : destroyed(std::exchange(other.destroyed, nullptr)) {}
  ~LifeSign() {
    if (destroyed) ++*destroyed;
  }
};

Task note_run([[maybe_unused]] LifeSign sign, std::atomic<bool>& ran, std::promise<void>* done) {
  ran = true;
  if (done) done->set_value();
  co_return;
}

TEST(Runtime, TaskFramesAreFreedWhetherSpawnedOrDropped) {
  std::atomic<int> destroyed{0};
  std::atomic<bool> ran{false};
  { Task dropped = note_run(LifeSign(&destroyed), ran, nullptr); }
  EXPECT_FALSE(ran) << "a task must not start before it is spawned";
  EXPECT_EQ(destroyed, 1) << "a dropped task must free its frame";

  std::promise<void> done;
  auto finished = done.get_future();
  spawn(note_run(LifeSign(&destroyed), ran, &done));
  ASSERT_EQ(finished.wait_for(kPatience), std::future_status::ready);
  // The frame dies right after the body's end, on the worker thread.
  for (int i = 0; i < 6000 && destroyed != 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ran);
  EXPECT_EQ(destroyed, 2) << "a finished task must free its frame";
}

}  // namespace
}  // namespace pelora::platform
