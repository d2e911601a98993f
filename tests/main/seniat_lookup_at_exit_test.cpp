// A lookup whose window the application can no longer build, because its
// event loop is over, is answered all the same.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "commands/seniat/seniat_lookup.h"
#include "harness.h"
#include "platform/runtime/runtime.h"

namespace pelora::test {
namespace {

using platform::CommandResult;

class PromiseResponder final : public platform::Responder {
 public:
  explicit PromiseResponder(std::shared_ptr<std::promise<CommandResult>> answer)
      : answer_(std::move(answer)) {}
  void respond(CommandResult result) override { answer_->set_value(std::move(result)); }

 private:
  std::shared_ptr<std::promise<CommandResult>> answer_;
};

TEST(SeniatLookupAtExit, AWindowTheEndedLoopWillNotBuildIsAnswered) {
  TestApp test({{"/index.html", page("")}});
  test.setup = [](App& app) -> platform::Result<void> {
    app.request_exit(0);
    return platform::success();
  };
  ASSERT_EQ(test.run(), 0);

  // The loop is over and the application not yet destroyed, as while the
  // shell ends.
  auto answer = std::make_shared<std::promise<CommandResult>>();
  std::future<CommandResult> answered = answer->get_future();
  platform::Invocation invocation(
      "seniat_lookup",
      platform::Payload{platform::Payload::Kind::json, R"({"kind":"rif","value":"J123456789"})"},
      platform::Caller{"main", "main", {platform::CallerOrigin::Kind::remote, "https://x/"}},
      test.app().handle(), std::make_unique<PromiseResponder>(answer));
  platform::spawn(commands::seniat_lookup(std::move(invocation)));

  ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the lookup still waits for a window the loop will never build";
  const CommandResult result = answered.get();
  ASSERT_FALSE(result.ok()) << result->text();
  EXPECT_EQ(result.error(), "No se pudo abrir la ventana del SENIAT: the application is closing");
}

}  // namespace
}  // namespace pelora::test
