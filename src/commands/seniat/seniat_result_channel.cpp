/*
 * Implements a one-to-one, unbounded text channel over one shared state. The sender and the
 * receiver each hold a shared_ptr to the same SeniatChannelState, whose mutex guards the queue and
 * both liveness flags, and whose condition variable wakes a waiting receiver. send appends a text
 * under the lock and notifies, and receive_for waits until a text is queued or the sender is gone.
 * Each end clears its own flag when it goes, so the other side sees it leave. The state itself
 * lives until both ends have released it.
 */
#include "commands/seniat/seniat_result_channel.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace pelora::commands {

namespace detail {
struct SeniatChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> texts;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

SeniatResultSender::SeniatResultSender(std::shared_ptr<detail::SeniatChannelState> state)
    : state_(std::move(state)) {}

SeniatResultSender& SeniatResultSender::operator=(SeniatResultSender&& other) noexcept {
  if (this != &other) {
    // Assigning onto a live sender first disconnects it, so the receiver of its old channel sees
    // that end leave.
    disconnect();
    state_ = std::move(other.state_);
  }
  return *this;
}

SeniatResultSender::~SeniatResultSender() { disconnect(); }

void SeniatResultSender::disconnect() {
  // A moved-from sender holds no state and returns here, so destroying it never signals a
  // disconnect to anyone.
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
  }
  state_->changed.notify_all();
  state_.reset();
}

bool SeniatResultSender::send(std::string text) {
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->texts.push_back(std::move(text));
  }
  state_->changed.notify_all();
  return true;
}

SeniatResultReceiver::SeniatResultReceiver(std::shared_ptr<detail::SeniatChannelState> state)
    : state_(std::move(state)) {}

SeniatResultReceiver::~SeniatResultReceiver() {
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  // Texts nobody will read go now rather than with the last end.
  state_->texts.clear();
}

SeniatReceive SeniatResultReceiver::receive_for(std::chrono::milliseconds slice) {
  const auto deadline = std::chrono::steady_clock::now() + slice;
  std::unique_lock lock(state_->mutex);
  // Texts sent before the sender went are still delivered, in order.
  const bool woke = state_->changed.wait_until(
      lock, deadline, [&] { return !state_->texts.empty() || !state_->sender_alive; });
  // Reached only when the deadline passed with the queue empty and the sender still alive.
  if (!woke) return SeniatReceive::timed_out();
  if (!state_->texts.empty()) {
    std::string text = std::move(state_->texts.front());
    state_->texts.pop_front();
    return SeniatReceive::arrived(std::move(text));
  }
  return SeniatReceive::disconnected();
}

SeniatResultChannel make_seniat_result_channel() {
  auto state = std::make_shared<detail::SeniatChannelState>();
  return SeniatResultChannel{SeniatResultSender(state),
                             std::make_unique<SeniatResultReceiver>(state)};
}

}  // namespace pelora::commands
