#pragma once
// The channel through which the lookup window's navigation filter hands the
// captured text to the waiting lookup: unbounded, one sending end, one
// receiving end. Each end tells the other when it is gone, so the waiting
// side learns that the window closed and a late send fails instead of
// piling up texts nobody will read.

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "commands/seniat/seniat_wait.h"

namespace pelora::commands {

namespace detail {
struct SeniatChannelState;
}  // namespace detail

class SeniatResultSender {
 public:
  explicit SeniatResultSender(std::shared_ptr<detail::SeniatChannelState> state);
  SeniatResultSender(SeniatResultSender&&) noexcept = default;
  SeniatResultSender& operator=(SeniatResultSender&& other) noexcept;
  SeniatResultSender(const SeniatResultSender&) = delete;
  SeniatResultSender& operator=(const SeniatResultSender&) = delete;
  ~SeniatResultSender();

  // Never blocks; false when the receiving end is gone (the text is dropped).
  bool send(std::string text);

 private:
  void disconnect();
  std::shared_ptr<detail::SeniatChannelState> state_;
};

class SeniatResultReceiver final : public SeniatResultSource {
 public:
  explicit SeniatResultReceiver(std::shared_ptr<detail::SeniatChannelState> state);
  SeniatResultReceiver(const SeniatResultReceiver&) = delete;
  SeniatResultReceiver& operator=(const SeniatResultReceiver&) = delete;
  ~SeniatResultReceiver() override;

  // The deadline is taken from the clock when the call begins.
  SeniatReceive receive_for(std::chrono::milliseconds slice) override;

 private:
  std::shared_ptr<detail::SeniatChannelState> state_;
};

struct SeniatResultChannel {
  SeniatResultSender sender;
  std::unique_ptr<SeniatResultReceiver> receiver;
};

SeniatResultChannel make_seniat_result_channel();

}  // namespace pelora::commands
