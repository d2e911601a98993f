#include "platform/runtime/runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace pelora::platform {
namespace {

constexpr auto kIdleRetirement = std::chrono::seconds(10);

class WorkerQueue {
 public:
  void post(std::coroutine_handle<> handle) {
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(handle);
    }
    wake_.notify_one();
  }

  std::coroutine_handle<> next() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !ready_.empty(); });
    auto handle = ready_.front();
    ready_.pop_front();
    return handle;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::coroutine_handle<>> ready_;
};

struct BlockingPool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::unique_ptr<detail::BlockingJob>> queue;
  std::size_t threads = 0;
  // Idle threads not yet claimed by a submitted job; a claim moves one count
  // from `idle` to `wakeups`, so two quick submissions never share one thread.
  std::size_t idle = 0;
  std::size_t wakeups = 0;
  std::shared_ptr<WorkerQueue> workers;
};

// Every thread holds its own reference to the state it uses, so that the
// threads (detached, ended with the process) never outlive it.
void work(std::shared_ptr<WorkerQueue> queue) {
  for (;;) queue->next().resume();
}

void finish(std::unique_ptr<detail::BlockingJob> job, WorkerQueue& workers) {
  const auto continuation = job->continuation;
  // The job's captures (a ticket, a channel) are released before the task
  // carries on.
  job.reset();
  workers.post(continuation);
}

void serve_blocking(std::shared_ptr<BlockingPool> pool) {
  std::unique_lock lock(pool->mutex);
  for (;;) {
    while (!pool->queue.empty()) {
      auto job = std::move(pool->queue.front());
      pool->queue.pop_front();
      lock.unlock();
      job->run();
      finish(std::move(job), *pool->workers);
      lock.lock();
    }
    ++pool->idle;
    if (pool->wake.wait_for(lock, kIdleRetirement, [&] { return pool->wakeups > 0; })) {
      --pool->wakeups;
      continue;
    }
    --pool->idle;
    --pool->threads;
    return;
  }
}

struct Runtime {
  std::shared_ptr<WorkerQueue> workers;
  std::shared_ptr<BlockingPool> blocking;
};

Runtime start_runtime() {
  Runtime runtime{std::make_shared<WorkerQueue>(), std::make_shared<BlockingPool>()};
  runtime.blocking->workers = runtime.workers;
  const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i) std::thread(work, runtime.workers).detach();
  return runtime;
}

Runtime& runtime() {
  static Runtime instance = start_runtime();
  return instance;
}

std::atomic<std::uint64_t> next_job_id{1};

}  // namespace

void Task::promise_type::unhandled_exception() noexcept {
  // A task owns its invocation, which answers for itself when dropped; the
  // exception has nowhere else to go.
  try {
    throw;
  } catch (const std::bad_alloc&) {
    // Lack of memory is never an answer: it ends the process.
    std::terminate();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "runtime: a task ended with an exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "runtime: a task ended with an exception\n");
  }
}

void spawn(Task task) {
  if (auto handle = std::exchange(task.handle_, {})) runtime().workers->post(handle);
}

namespace detail {

std::string blocking_job_failure(std::uint64_t id, std::string_view what) {
  std::string text = "blocking job " + std::to_string(id) + " failed";
  if (!what.empty()) {
    text += ": ";
    text += what;
  }
  return text;
}

void submit_blocking(std::unique_ptr<BlockingJob> job) {
  Runtime& rt = runtime();
  BlockingPool& pool = *rt.blocking;
  job->id = next_job_id.fetch_add(1, std::memory_order_relaxed);

  std::unique_lock lock(pool.mutex);
  pool.queue.push_back(std::move(job));
  if (pool.idle > 0) {
    --pool.idle;
    ++pool.wakeups;
    lock.unlock();
    pool.wake.notify_one();
    return;
  }
  // Past the bound a job waits in the queue, in the order of submission, for
  // the next thread that comes free.
  if (pool.threads >= blocking_pool_limit) return;
  ++pool.threads;
  try {
    std::thread(serve_blocking, rt.blocking).detach();
  } catch (const std::system_error& e) {
    --pool.threads;
    // Busy threads will take the job once free; with none at all it would
    // wait forever, so it fails instead.
    if (pool.threads > 0) return;
    auto lost = std::move(pool.queue.back());
    pool.queue.pop_back();
    lock.unlock();
    lost->abandon(std::string("no thread could be started: ") + e.what());
    finish(std::move(lost), *rt.workers);
  }
}

}  // namespace detail
}  // namespace pelora::platform
