// The printer connection over Winsock against real peers on 127.0.0.1.

#include <gtest/gtest.h>

#include <numeric>

#include "commands/printing/print_raw.h"
#include "loopback_peer.h"

namespace pelora::commands {
namespace {

using namespace win32_testing;

class SendToPrinter : public testing::Test {
 protected:
  // Started before each test's printer or probe socket and cleaned up after, since this fixture
  // member outlives the test body.
  WinsockSession winsock_;
};

TEST_F(SendToPrinter, TheWholeTicketReachesThePeerByteForByte) {
  // The largest ticket, every byte value many times over.
  std::vector<std::uint8_t> ticket(524288);
  // i * 7 cut to a byte cycles through all 256 values because 7 is odd, and 524288 bytes repeat
  // that cycle 2048 times.
  for (std::size_t i = 0; i < ticket.size(); ++i) ticket[i] = static_cast<std::uint8_t>(i * 7);
  ReadingPrinter printer;
  // The padded host still connects, so whitespace around it is accepted.
  const auto sent = send_to_printer(" 127.0.0.1\t", printer.port(), ticket);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(printer.received(), ticket);
}

TEST_F(SendToPrinter, AnEmptyTicketConnectsSendsNothingAndSucceeds) {
  ReadingPrinter printer;
  const auto sent = send_to_printer("127.0.0.1", printer.port(), {});
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_TRUE(printer.received().empty());
}

TEST_F(SendToPrinter, ARefusedPortGivesTheNoAnswerSentenceWithTheHostAsReceived) {
  const std::uint16_t port = closed_port();
  const std::vector<std::uint8_t> ticket = {0x1B, 0x40, 'h', 'o', 'l', 'a'};
  const auto sent = send_to_printer(" 127.0.0.1 ", port, ticket);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(),
            "No hay respuesta de la impresora en  127.0.0.1 :" + std::to_string(port) +
                ". \xC2\xBF"
                "Est\xC3\xA1 encendida y en la misma red?");
}

}  // namespace
}  // namespace pelora::commands
