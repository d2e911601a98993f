/*
 * Runs the lookup's wait as a loop of bounded receive slices. Between slices it checks whether the
 * window is still open and whether the overall limit has passed. The clock comes in through an
 * interface, and steady_monotonic_clock supplies the real one.
 */
#include "commands/seniat/seniat_wait.h"

namespace pelora::commands {
namespace {

class SteadyClock final : public MonotonicClock {
 public:
  std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::now();
  }
};

}  // namespace

const MonotonicClock& steady_monotonic_clock() {
  static const SteadyClock clock;
  return clock;
}

platform::Result<std::string> wait_for_seniat_result(std::unique_ptr<SeniatResultSource> results,
                                                     std::shared_ptr<platform::Window> window,
                                                     const MonotonicClock& clock) {
  const auto started = clock.now();
  for (;;) {
    SeniatReceive received = results->receive_for(seniat_poll_interval);
    switch (received.kind) {
      case SeniatReceive::Kind::text:
        return std::move(received.text);
      case SeniatReceive::Kind::disconnected:
        return platform::make_error(std::string(seniat_closed_text));
      case SeniatReceive::Kind::timed_out:
        break;
    }
    // A window the user closed ends the wait even if its view lingers.
    if (!window || !window->is_open()) {
      return platform::make_error(std::string(seniat_closed_text));
    }
    // Checked only after a slice that timed out, so the wait can overrun the limit by up to one
    // slice. The elapsed time must exceed 300 s, not merely reach it.
    if (clock.now() - started > seniat_wait_limit) {
      return platform::make_error(std::string(seniat_timed_out_text));
    }
  }
}

}  // namespace pelora::commands
