/*
 * Exercises the coroutine runtime end to end: each test spawns a Task whose body awaits
 * run_blocking and hands its outcome back through a std::promise, and the test thread reads the
 * matching future through wait_for. The cases cover which thread each step runs on, how values,
 * errors and exceptions come back as one Result, whether a blocked job delays a later one, and
 * when job captures and task frames are freed. Promises live on the test's stack and the tasks
 * hold references to them, so every test must get its answer before it returns.
 */
#include "platform/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
  // Waits at most kPatience; a timeout is reported as a test failure instead of returning some
  // default value.
  if (future.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "no answer in time";
    // Returning would unwind stack objects such as the promise while a task may still write to
    // them, so the whole process ends here instead.
    std::abort();  // the runtime still holds references into this test
  }
  // The future is ready by now, so get() does not block.
  return future.get();
}

// Records which thread a task and its job ran on.
struct Threads {
  std::thread::id before;
  std::thread::id job;
  std::thread::id after;
  // Stays -1 when run_blocking gave an error instead of a value.
  int value = 0;
};

Task run_recording_threads(std::promise<Threads>& done) {
  // Filled in across the suspension: before on the thread that started the body, job inside the
  // blocking job, after once the task has resumed.
  Threads seen;
  seen.before = std::this_thread::get_id();
  // seen lives in the coroutine frame, which stays alive while the task is suspended, so the job
  // may write to it by reference.
  auto value = co_await run_blocking([&seen] {
    seen.job = std::this_thread::get_id();
    return 42;
  });
  seen.after = std::this_thread::get_id();
  seen.value = value.ok() ? *value : -1;
  // set_value copies seen into the future's shared state, so the test can read it after this frame
  // is gone.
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
  // Whatever run_blocking yields, value or error, is passed on unchanged so the test can compare
  // it.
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
  // The last two cases check the runtime's own text for an escaped exception; it is matched as a
  // pattern because the test does not fix the job number, and a thrown type that is not a std
  // exception gives the text without the ": what" tail.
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
    // Names the case in any failure reported inside this iteration.
    SCOPED_TRACE(c.name);
    std::promise<Result<std::string>> done;
    auto answer = done.get_future();
    spawn(run_text_job(c.job, done));
    const auto result = wait_for(answer);
    // ASSERT leaves the whole test, not just this case, so the line below never reads the wrong
    // alternative of the Result.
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
  // A job returning void gives Result<void>; ran shows the body really executed rather than only
  // success being reported.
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
  // *outcome is read only when ok() holds, thanks to the short-circuit.
  done.set_value(outcome.ok() && *outcome);
}

// A job that is still blocked (think of a 300 s lookup wait) must not hold up a
// job submitted after it: the first one is only released by the second.
TEST(Runtime, BlockedJobDoesNotDelayALaterOne) {
  std::promise<void> first_started;
  std::promise<void> release;
  // share() makes the future copyable, which the std::function holding the lambda requires; a
  // plain std::future is move-only.
  auto released = release.get_future().share();

  std::promise<bool> first_done;
  auto first_answer = first_done.get_future();
  spawn(run_bool_job(
      [&first_started, released] {
        first_started.set_value();
        // False only when kPatience runs out, which the test reports as the first job never being
        // released.
        return released.wait_for(kPatience) == std::future_status::ready;
      },
      first_done));
  // The second job is submitted only once the first is already blocked inside its body.
  first_started.get_future().wait();

  std::promise<bool> second_done;
  auto second_answer = second_done.get_future();
  spawn(run_bool_job(
      [&release] {
        release.set_value();
        return true;
      },
      second_done));

  // The second answer is awaited first: if the second job were queued behind the blocked one, this
  // wait would time out.
  EXPECT_TRUE(wait_for(second_answer));
  EXPECT_TRUE(wait_for(first_answer)) << "the first job was never released by the second";
}

// Every job waits until all of them are running at once: that needs a pool
// thread per job and tasks that hold no worker while they wait.
TEST(Runtime, HundredBlockingJobsRunAtTheSameTime) {
  constexpr int kJobs = 100;
  // Counts arrivals under the mutex; all_in is signalled once the count reaches kJobs.
  struct Gate {
    std::mutex mutex;
    std::condition_variable all_in;
    int arrived = 0;
  } gate;
  const auto arrive_and_wait = [&gate] {
    std::unique_lock lock(gate.mutex);
    // The last arrival wakes everyone; earlier ones wait with a predicate, so a wakeup that comes
    // before they wait, or a spurious one, does no harm.
    if (++gate.arrived == kJobs) gate.all_in.notify_all();
    // True only if all kJobs arrived within kPatience, that is, all of them were running at the
    // same moment.
    return gate.all_in.wait_for(lock, kPatience, [&gate] { return gate.arrived == kJobs; });
  };

  // Sized up front and never grown, so the reference each task holds to its promise stays valid.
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

Task hold_captures_until_resumed(std::shared_ptr<int> payload, std::promise<bool>& done) {
  // expired() becomes true only once no shared_ptr to the int is left anywhere.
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

// Counts its own destruction through the pointer; the move constructor nulls the source, so
// however often a sign is moved only its last holder counts, one count per sign.
struct LifeSign {
  std::atomic<int>* destroyed;
  explicit LifeSign(std::atomic<int>* d) : destroyed(d) {}
  LifeSign(LifeSign&& other) noexcept : destroyed(std::exchange(other.destroyed, nullptr)) {}
  ~LifeSign() {
    if (destroyed) ++*destroyed;
  }
};

// sign is a parameter, so it lives in the coroutine frame and its destructor runs exactly when
// that frame is freed.
Task note_run([[maybe_unused]] LifeSign sign, std::atomic<bool>& ran, std::promise<void>* done) {
  ran = true;
  if (done) done->set_value();
  co_return;
}

TEST(Runtime, TaskFramesAreFreedWhetherSpawnedOrDropped) {
  std::atomic<int> destroyed{0};
  std::atomic<bool> ran{false};
  { Task dropped = note_run(LifeSign(&destroyed), ran, nullptr); }
  // The dropped task never ran, so the count of 1 can only come from freeing its frame.
  EXPECT_FALSE(ran) << "a task must not start before it is spawned";
  EXPECT_EQ(destroyed, 1) << "a dropped task must free its frame";

  std::promise<void> done;
  auto finished = done.get_future();
  spawn(note_run(LifeSign(&destroyed), ran, &done));
  ASSERT_EQ(finished.wait_for(kPatience), std::future_status::ready);
  // The frame dies right after the body's end, on the worker thread.
  for (int i = 0; i < 6000 && destroyed != 2; ++i) {
    // Polls up to 6000 times 10 ms, which is 60 s like kPatience, because the frame is freed on
    // another thread after done was already set.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ran);
  EXPECT_EQ(destroyed, 2) << "a finished task must free its frame";
}

}  // namespace
}  // namespace pelora::platform
