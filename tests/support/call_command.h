#pragma once
// Runs a command as the dispatcher would, for a caller with no window, and
// waits for its one answer.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "platform/framework/invocation.h"
#include "platform/runtime/runtime.h"

namespace pelora::testing_support {

class RecordingResponder : public platform::Responder {
 public:
  explicit RecordingResponder(std::promise<platform::CommandResult>& answer) : answer_(answer) {}
  void respond(platform::CommandResult result) override { answer_.set_value(std::move(result)); }

 private:
  std::promise<platform::CommandResult>& answer_;
};

// `limit` only keeps a command that never answers from hanging the run.
inline platform::CommandResult call_command(platform::Task (*command)(platform::Invocation),
                                            const std::string& name, platform::Payload payload,
                                            std::chrono::seconds limit) {
  std::promise<platform::CommandResult> answer;
  auto answered = answer.get_future();
  platform::Invocation invocation(name, std::move(payload), platform::Caller{}, {},
                                  std::make_unique<RecordingResponder>(answer));
  platform::spawn(command(std::move(invocation)));
  if (answered.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << name << " never answered";
    std::abort();  // the task still refers to `answer`
  }
  return answered.get();
}

}  // namespace pelora::testing_support
