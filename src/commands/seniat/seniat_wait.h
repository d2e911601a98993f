#pragma once
// The lookup's wait for the captured text: 400 ms receive slices until a
// text arrives, the lookup window goes, or more than 300 s have passed.

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "platform/framework/app.h"
#include "platform/framework/result.h"

namespace pelora::commands {

inline constexpr std::chrono::milliseconds seniat_poll_interval{400};
inline constexpr std::chrono::seconds seniat_wait_limit{300};

inline constexpr std::string_view seniat_closed_text = "cerrada";
inline constexpr std::string_view seniat_timed_out_text = "El SENIAT no respondió a tiempo.";

// What one receive slice brought.
struct SeniatReceive {
  enum class Kind { text, timed_out, disconnected };
  Kind kind = Kind::timed_out;
  std::string text;

  static SeniatReceive arrived(std::string text) { return {Kind::text, std::move(text)}; }
  static SeniatReceive timed_out() { return {Kind::timed_out, {}}; }
  static SeniatReceive disconnected() { return {Kind::disconnected, {}}; }
};

// The receiving side of the result channel, as the wait sees it.
class SeniatResultSource {
 public:
  virtual ~SeniatResultSource() = default;
  // Waits at most `slice` for the next text.
  virtual SeniatReceive receive_for(std::chrono::milliseconds slice) = 0;
};

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
};

const MonotonicClock& steady_monotonic_clock();

// Blocks until the first text (returned unchanged), "cerrada" when the channel
// disconnects or `window` is no longer open at the end of a slice, or the
// time-out sentence at the end of the first slice ending more than 300 s
// after the start. Owns both and releases them when it returns.
platform::Result<std::string> wait_for_seniat_result(std::unique_ptr<SeniatResultSource> results,
                                                     std::shared_ptr<platform::Window> window,
                                                     const MonotonicClock& clock);

}  // namespace pelora::commands
