/*
 * Tests the result channel on its own. Texts, the empty one included, are received in the order
 * sent. After the sender goes, the receiver reports disconnected once it has read everything sent.
 * A long timed receive is ended from another thread by either a send or the sender's release. A
 * send fails once the receiver is gone.
 */
#include "commands/seniat/seniat_result_channel.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

namespace pelora::commands {
namespace {

using namespace std::chrono_literals;
using Kind = SeniatReceive::Kind;

TEST(SeniatResultChannel, DeliversTextsInOrderThenReportsTheSenderGone) {
  SeniatResultChannel channel = make_seniat_result_channel();
  std::optional<SeniatResultSender> sender(std::move(channel.sender));
  EXPECT_TRUE(sender->send("uno"));
  EXPECT_TRUE(sender->send(""));
  EXPECT_TRUE(sender->send("tres"));
  sender.reset();
  // What was sent before the sender went still arrives, first.
  for (const char* expected : {"uno", "", "tres"}) {
    SeniatReceive got = channel.receiver->receive_for(0ms);
    ASSERT_EQ(got.kind, Kind::text);
    EXPECT_EQ(got.text, expected);
  }
  EXPECT_EQ(channel.receiver->receive_for(0ms).kind, Kind::disconnected);
  // It stays disconnected on later calls, with a nonzero wait as well.
  EXPECT_EQ(channel.receiver->receive_for(50ms).kind, Kind::disconnected);
}

TEST(SeniatResultChannel, AReceiveEndsWhenTheOtherThreadSendsOrLetsGo) {
  SeniatResultChannel channel = make_seniat_result_channel();
  auto sender = std::make_shared<SeniatResultSender>(std::move(channel.sender));
  // Far longer than the test may take: only the other thread ends the wait.
  auto waiting = std::async(std::launch::async,
                            [&] { return channel.receiver->receive_for(std::chrono::minutes(5)); });
  // The send may land before or after the receive starts waiting. Either way the text arrives.
  std::thread([sender] { EXPECT_TRUE(sender->send("J123456789%20A")); }).join();
  SeniatReceive got = waiting.get();
  EXPECT_EQ(got.kind, Kind::text);
  EXPECT_EQ(got.text, "J123456789%20A");

  waiting = std::async(std::launch::async,
                       [&] { return channel.receiver->receive_for(std::chrono::minutes(5)); });
  // The moved-in pointer is the last owner, so resetting it on that thread drops the sending end.
  std::thread([sender = std::move(sender)]() mutable { sender.reset(); }).join();
  EXPECT_EQ(waiting.get().kind, Kind::disconnected);
}

TEST(SeniatResultChannel, NothingSentMeansATimeOutAndASendWithoutReceiverFails) {
  SeniatResultChannel channel = make_seniat_result_channel();
  EXPECT_EQ(channel.receiver->receive_for(20ms).kind, Kind::timed_out);
  channel.receiver.reset();
  EXPECT_FALSE(channel.sender.send("tarde"));
}

}  // namespace
}  // namespace pelora::commands
