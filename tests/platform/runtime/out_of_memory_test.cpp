// Lack of memory ends the process at once with the size that was asked for,
// on whichever thread it happens; nothing turns it into an answer.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "../../support/address_sanitizer.h"
#include "platform/runtime/runtime.h"

namespace pelora::platform {
namespace {

using namespace std::chrono_literals;

// Far beyond what any machine here can give, yet below the largest size a
// container accepts, so the request reaches the allocator.
constexpr std::size_t unobtainable = std::size_t{1} << 50;

// The ^ and $ anchors require standard error to be exactly this one line; for 2^50 it reads
// "memory allocation of 1125899906842624 bytes failed".
std::string failure_line(std::size_t size) {
  return "^memory allocation of " + std::to_string(size) + " bytes failed\n$";
}

// Keeps the compiler from dropping an allocation whose result is unused.
void keep(const void* memory) { asm volatile("" : : "r"(memory) : "memory"); }

class OutOfMemory : public testing::Test {
 protected:
  // The threadsafe style re-executes the test binary for each death test rather than forking the
  // running process, which already has threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(OutOfMemory, EveryThrowingFormEndsTheProcessWithTheRequestedSize) {
  PELORA_SKIP_UNDER_ADDRESS_SANITIZER("a failed allocation is the sanitizer's to report");
  struct Form {
    const char* name;
    std::function<void()> allocate;
    // The size expected in the message; the string form overrides it.
    std::size_t requested = unobtainable;
  };
  const Form forms[] = {
      {"new expression",
       [] {
         // volatile makes the size a value only known at run time, so the array new asks the
         // allocator for that many bytes.
         volatile std::size_t size = unobtainable;
         keep(new char[size]);
       }},
      {"operator new", [] { keep(::operator new(unobtainable)); }},
      {"new[]", [] { keep(::operator new[](unobtainable)); }},
      {"aligned new", [] { keep(::operator new (unobtainable, std::align_val_t{64})); }},
      {"aligned new[]", [] { keep(::operator new[](unobtainable, std::align_val_t{4096})); }},
      {"container", [] { keep(std::vector<char>(unobtainable).data()); }},
      // One more for the terminating NUL.
      {"string", [] { keep(std::string(unobtainable, 'x').data()); }, unobtainable + 1},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    // Each form runs in a child process, which must die by SIGABRT with the exact line; a thrown
    // bad_alloc or a normal return fails the case.
    EXPECT_EXIT(form.allocate(), testing::KilledBySignal(SIGABRT), failure_line(form.requested));
  }
}

TEST_F(OutOfMemory, ARequestForNothingStillGetsMemory) {
  // A request for zero bytes must still give a non-null pointer, and the aligned form must honour
  // its 64-byte alignment.
  void* plain = ::operator new(0);
  void* aligned = ::operator new (0, std::align_val_t{64});
  EXPECT_NE(plain, nullptr);
  EXPECT_NE(aligned, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 64, 0u);
  ::operator delete(plain);
  ::operator delete (aligned, std::align_val_t{64});
}

TEST_F(OutOfMemory, OverAlignedBlocksAreAlignedWholeAndFreedAgain) {
  for (std::size_t alignment : {16u, 64u, 4096u}) {
    for (std::size_t size : {1u, 100u, 70000u}) {
      // Three alignments by three sizes, nine blocks in all; 70000 is larger than 64 KiB.
      auto* block =
          static_cast<unsigned char*>(::operator new[](size, std::align_val_t{alignment}));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u) << alignment;
      // Every byte is ours: the bookkeeping lies outside the block.
      for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i);
      // Reading back every byte written checks that the whole requested range is usable, and that
      // writing it disturbed nothing.
      for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], static_cast<unsigned char>(i));
      ::operator delete[](block, std::align_val_t{alignment});
    }
  }
}

TEST_F(OutOfMemory, NothrowFormsAnswerWithNullAndTheProcessGoesOn) {
  PELORA_SKIP_UNDER_ADDRESS_SANITIZER("a failed allocation is the sanitizer's to report");
  // The nothrow forms answer with nullptr instead of ending the process.
  EXPECT_EQ(::operator new(unobtainable, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](unobtainable, std::nothrow), nullptr);
  EXPECT_EQ(::operator new (unobtainable, std::align_val_t{64}, std::nothrow), nullptr);
  // A small allocation afterwards shows the process can still get memory.
  char* small = new (std::nothrow) char[16];
  ASSERT_NE(small, nullptr);
  delete[] small;
}

Task allocate_in_a_blocking_job(std::promise<Result<std::size_t>>& done) {
  auto job = [] { return std::vector<char>(unobtainable).size(); };
  // If run_blocking turned the failure into an error Result, set_value would make the test's
  // future ready.
  done.set_value(co_await run_blocking(job));
}

TEST_F(OutOfMemory, InABlockingJobEndsTheProcessInsteadOfFailingTheJob) {
  PELORA_SKIP_UNDER_ADDRESS_SANITIZER("a failed allocation is the sanitizer's to report");
  EXPECT_EXIT(
      {
        std::promise<Result<std::size_t>> done;
        auto answer = done.get_future();
        spawn(allocate_in_a_blocking_job(done));
        // An answer of any kind means the failure was swallowed.
        if (answer.wait_for(60s) == std::future_status::ready) {
          // This extra line breaks the expected standard error, and exit 0 is no SIGABRT, so a
          // swallowed failure fails the test; a timeout exits with 1 and fails it too.
          std::fprintf(stderr, "the job was answered\n");
          ::_exit(0);
        }
        ::_exit(1);
      },
      testing::KilledBySignal(SIGABRT), failure_line(unobtainable));
}

// std::bad_alloc thrown by code itself, not by the allocator: still the end.
Task throw_bad_alloc_in_a_blocking_job(std::promise<Result<int>>& done) {
  // The explicit int return type makes run_blocking give a Result<int>, matching the promise.
  auto job = []() -> int { throw std::bad_alloc(); };
  done.set_value(co_await run_blocking(job));
}

// reached is set before the throw, so the parent knows the task body is running; co_return makes
// the function a coroutine.
Task throw_bad_alloc_in_a_task(std::promise<void>& reached) {
  reached.set_value();
  throw std::bad_alloc();
  co_return;
}

TEST_F(OutOfMemory, ABadAllocIsNeverTurnedIntoAJobFailureOrSwallowedByATask) {
  PELORA_SKIP_UNDER_ADDRESS_SANITIZER("a failed allocation is the sanitizer's to report");
  // The empty pattern accepts any standard error, since a thrown bad_alloc carries no size to
  // print.
  EXPECT_EXIT(
      {
        std::promise<Result<int>> done;
        auto answer = done.get_future();
        spawn(throw_bad_alloc_in_a_blocking_job(done));
        if (answer.wait_for(60s) == std::future_status::ready) ::_exit(0);
        ::_exit(1);
      },
      testing::KilledBySignal(SIGABRT), "");
  // If the task swallowed the exception, the child would sleep the full 60 s and exit with 0,
  // which is no SIGABRT.
  EXPECT_EXIT(
      {
        std::promise<void> reached;
        auto started = reached.get_future();
        spawn(throw_bad_alloc_in_a_task(reached));
        started.wait();
        std::this_thread::sleep_for(60s);
        ::_exit(0);
      },
      testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
}  // namespace pelora::platform
