#pragma once
// The asynchronous runtime: fire-and-forget coroutine tasks on a shared pool of
// worker threads, and an elastic pool for blocking work. A task that waits for
// blocking work is suspended, so it holds no worker thread, and a blocking job
// gets a thread of its own up to `blocking_pool_limit` jobs at once: a long
// wait never holds up anything else, while a flood of jobs waits its turn in
// the order it came instead of taking every thread and megabyte there is.
//
//   Task handle(Invocation call) {
//     Result<int> n = co_await run_blocking([] { return count_slowly(); });
//     ...
//   }
//   spawn(handle(std::move(call)));

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/framework/result.h"

namespace pelora::platform {

// Blocking jobs running at once, at most. Jobs wait for minutes (a lookup up
// to 300 s) or seconds (a stalled printer), so the bound is far above what the
// application ever has in flight; further jobs queue, first come first served.
inline constexpr std::size_t blocking_pool_limit = 64;

// A coroutine that nobody awaits. It does not start until spawned; its frame
// is freed when its body ends. A Task dropped without being spawned is
// destroyed unrun.
class Task {
 public:
  struct promise_type {
    Task get_return_object() noexcept {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept;
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

 private:
  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  void reset() {
    if (handle_) std::exchange(handle_, {}).destroy();
  }
  friend void spawn(Task task);

  std::coroutine_handle<promise_type> handle_;
};

// Starts `task` on a worker thread of the shared runtime (created on first
// use, thread-safe, alive until the process ends) and returns at once.
void spawn(Task task);

namespace detail {

// One unit of blocking work, type-erased so that the pool stays a plain .cpp.
class BlockingJob {
 public:
  virtual ~BlockingJob() = default;
  // Runs the work and records its outcome, a failure included.
  virtual void run() noexcept = 0;
  // Records that the work could not be started at all.
  virtual void abandon(std::string_view reason) noexcept = 0;

  std::uint64_t id = 0;
  // Resumed on a worker thread once the outcome is recorded.
  std::coroutine_handle<> continuation;
};

// Hands `job` to the blocking pool; its continuation is resumed on a worker
// thread after the job object has been destroyed.
void submit_blocking(std::unique_ptr<BlockingJob> job);

// "blocking job <id> failed[: <what>]"
std::string blocking_job_failure(std::uint64_t id, std::string_view what);

template <class R>
struct BlockingOutcome {
  using type = Result<R>;
};
template <class T>
struct BlockingOutcome<Result<T>> {
  using type = Result<T>;
};

template <class F>
using BlockingOutcomeOf =
    typename BlockingOutcome<std::remove_cvref_t<std::invoke_result_t<F&>>>::type;

template <class F>
class BlockingJobOf final : public BlockingJob {
 public:
  using Outcome = BlockingOutcomeOf<F>;

  BlockingJobOf(F work, std::optional<Outcome>* outcome)
      : work_(std::move(work)), outcome_(outcome) {}

  void run() noexcept override {
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        work_();
        outcome_->emplace();
      } else {
        outcome_->emplace(work_());
      }
    } catch (const std::bad_alloc&) {
      // Lack of memory is never an answer: it ends the process.
      std::terminate();
    } catch (const std::exception& e) {
      outcome_->emplace(make_error(blocking_job_failure(id, e.what())));
    } catch (...) {
      outcome_->emplace(make_error(blocking_job_failure(id, {})));
    }
  }

  void abandon(std::string_view reason) noexcept override {
    outcome_->emplace(make_error(blocking_job_failure(id, reason)));
  }

 private:
  F work_;
  std::optional<Outcome>* outcome_;
};

template <class F>
class [[nodiscard]] BlockingAwaiter {
 public:
  using Outcome = BlockingOutcomeOf<F>;

  explicit BlockingAwaiter(F work) : work_(std::move(work)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    auto job = std::make_unique<BlockingJobOf<F>>(std::move(*work_), &outcome_);
    work_.reset();
    job->continuation = awaiting;
    // From here on the awaiting coroutine may resume on another thread and
    // free this awaiter: nothing below may touch `this`.
    submit_blocking(std::move(job));
  }
  Outcome await_resume() { return std::move(*outcome_); }

 private:
  std::optional<F> work_;
  std::optional<Outcome> outcome_;
};

}  // namespace detail

// co_await run_blocking(job) runs job() on the blocking pool and yields
// Result<T>, T being job's return type (Result<T> itself when job returns a
// Result<T>). A job that throws yields "blocking job <id> failed: <what>",
// except for lack of memory, which ends the process. The
// job is taken over (moved from) and destroyed on the pool thread before the
// awaiting task resumes.
//
// A job that owns anything (a capture with a destructor) must be a named
// variable: GCC 12 destroys a temporary created inside a co_await expression
// twice, which for a captured string or vector is a double free. Write
//   auto job = [ticket = std::move(ticket)] { ... };
//   auto sent = co_await run_blocking(job);
template <class F>
detail::BlockingAwaiter<std::remove_cvref_t<F>> run_blocking(F&& job) {
  static_assert(std::is_lvalue_reference_v<F> || std::is_trivially_destructible_v<F>,
                "name the job before awaiting it: auto job = [...] { ... }; "
                "co_await run_blocking(job);");
  return detail::BlockingAwaiter<std::remove_cvref_t<F>>(std::move(job));
}

}  // namespace pelora::platform
