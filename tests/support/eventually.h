#pragma once
// Polls a condition that another process or thread makes true; a test asserts
// the outcome, and the limit only keeps a broken run from hanging.

#include <chrono>
#include <functional>
#include <thread>

namespace pelora::testing_support {

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(60),
                       std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace pelora::testing_support
