/*
 * Tests print_raw's checks through the command-call path and send_to_printer against real loopback
 * peers. Every refused call is run through expect_refused, which also checks the process's connect
 * count, so a refusal is shown to happen before any network use. Several tests end in a later
 * check on purpose: a host that passes its form and network checks meets a port that fails, and a
 * port that passes meets an oversized ticket, so the answer shows which step passed. The send
 * tests count connects the same way to prove one attempt per call.
 */
#include "commands/printing/print_raw.h"

#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../../platform/loopback_peer.h"
#include "../../support/call_command.h"
#include "../../support/system_text.h"
#include "platform/text/json.h"

// Every connection attempt of this program goes through here, so a test can
// tell that a refused call never tried to reach a printer.
namespace {
// Atomic because loopback peers and their helpers run on other threads.
std::atomic<int> connection_attempts{0};
}  // namespace

extern "C" int connect(int fd, const struct sockaddr* address, socklen_t length) {
  using Connect = int (*)(int, const struct sockaddr*, socklen_t);
  // RTLD_NEXT finds the next definition after this one, the system's; static, so it is looked up
  // once.
  static const auto system_connect = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
  ++connection_attempts;
  return system_connect(fd, address, length);
}

namespace pelora::commands {
namespace {

using pelora::testing::Peer;
using platform::CommandResult;
using platform::Payload;

const std::string kHostSentenceEnd = " no es válida. Ejemplo: 192.168.0.90";
const std::string kNetworkSentence =
    "La impresora debe estar en la red de la farmacia (por ejemplo 192.168.0.90).";
const std::string kPortSentence = "Ese puerto no es de impresora. El normal es 9100.";
const std::string kSizeSentence = "El ticket es demasiado grande.";

std::string host_sentence(const std::string& host) {
  return "La dirección " + host + kHostSentenceEnd;
}

std::string no_answer_sentence(const std::string& host, std::uint16_t port) {
  return "No hay respuesta de la impresora en " + host + ":" + std::to_string(port) +
         ". ¿Está encendida y en la misma red?";
}

using pelora::testing_support::system_text;

CommandResult call_print_raw(Payload payload) {
  return testing_support::call_command(print_raw, "print_raw", std::move(payload),
                                       std::chrono::seconds(60));
}

// Escapes the host, so cases with quotes, tabs or newlines still make valid JSON.
std::string json_string(const std::string& text) {
  std::string out;
  platform::append_json_string(out, text);
  return out;
}

// Makes an array of size elements whose values stay within 0–255, so only its length can fail. For
// example, i = 37 gives 259 % 256 = 3.
std::string ticket_json(std::size_t size) {
  std::string out = "[";
  for (std::size_t i = 0; i < size; ++i) {
    if (i) out += ',';
    out += std::to_string((i * 7) % 256);
  }
  return out + "]";
}

// The default data is a small ticket that passes every check, so only host and port decide.
Payload print_payload(const std::string& host, int port, const std::string& data = "[27,64]") {
  return Payload{Payload::Kind::json, "{\"host\":" + json_string(host) + ",\"port\":" +
                                          std::to_string(port) + ",\"data\":" + data + "}"};
}

// Runs refused calls and checks each answer and that none tried to connect.
struct RefusedCall {
  std::string name;
  Payload payload;
  std::string answer;
};
void expect_refused(const std::vector<RefusedCall>& calls) {
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    const int attempts_before = connection_attempts;
    const auto result = call_print_raw(call.payload);
    ASSERT_FALSE(result.ok()) << "answered " << result->text();
    EXPECT_EQ(result.error(), call.answer);
    // The count is read before and after each call, so any connect made during a refused call
    // shows up here.
    EXPECT_EQ(connection_attempts, attempts_before) << "a refused call tried to connect";
  }
}

// A printer port that fails the port check, so that a host which passes its
// checks is answered with the port sentence and never reaches a network.
constexpr int kRefusedPort = 9110;

TEST(PrintRaw, HostFormIsCheckedOnTheTrimmedTextAndQuotedUntrimmed) {
  struct Case {
    std::string host;
    bool well_formed;
  };
  const Case cases[] = {
      {"192.168.0.90", true},
      {" 192.168.0.90 ", true},
      {"192.168.0.90\n", true},
      {"\xc2\xa0"
       "192.168.0.90",
       true},                                           // U+00A0
      {"192.168.0.90\xe3\x80\x80", true},               // U+3000
      {"\t\v\f\r 10.0.0.1\xc2\x85\xe2\x80\xa8", true},  // U+0085, U+2028
      {"\xe2\x80\x83"
       "10.0.0.1\xe2\x80\xaf",
       true},  // U+2003, U+202F
      {"\xe2\x80\x8b"
       "192.168.0.90",
       false},                              // U+200B
      {"192.168.0.90\xef\xbb\xbf", false},  // U+FEFF
      {"010.1.1.1", false},
      {"01.2.3.4", false},
      {"1.2.3.04", false},
      {"192.168.000.1", false},
      {"256.1.1.1", false},
      {"10.1.1.1000", false},
      {"1.2.3", false},
      {"1.2.3.4.5", false},
      {"1..2.3", false},
      {"192.168.0.90.", false},
      {"+10.1.1.1", false},
      {"192.168. 0.90", false},
      {"\xef\xbc\x91"
       "0.1.1.1",
       false},  // a fullwidth digit
      {"printer.local", false},
      {"::1", false},
      {"::ffff:192.168.0.90", false},
      {"192.168.1.1:9100", false},
      {"", false},
      {"   ", false},
  };
  std::vector<RefusedCall> calls;
  for (const auto& c : cases) {
    // A well-formed host gets the port sentence, proving it passed. A malformed one is quoted
    // exactly as sent, blanks and all.
    calls.push_back({"host '" + c.host + "'", print_payload(c.host, kRefusedPort),
                     c.well_formed ? kPortSentence : host_sentence(c.host)});
  }
  expect_refused(calls);
  // The empty host leaves two blanks in a row in the sentence.
  EXPECT_EQ(host_sentence(""), "La dirección  no es válida. Ejemplo: 192.168.0.90");
}

TEST(PrintRaw, OnlyPharmacyNetworkAddressesPass) {
  struct Case {
    std::string host;
    bool pharmacy;
  };
  const Case cases[] = {
      {"10.0.0.0", true},       {"10.255.255.255", true},   {"172.16.0.1", true},
      {"172.31.255.255", true}, {"192.168.0.0", true},      {"192.168.255.255", true},
      {"0.0.0.0", false},       {"127.0.0.1", false},       {"8.8.8.8", false},
      {"9.255.255.255", false}, {"11.0.0.0", false},        {"172.15.255.255", false},
      {"172.32.0.1", false},    {"192.167.255.255", false}, {"192.169.0.1", false},
      {"169.254.1.1", false},   {"100.64.0.1", false},      {"255.255.255.255", false},
  };
  std::vector<RefusedCall> calls;
  for (const auto& c : cases) {
    calls.push_back({c.host, print_payload(c.host, kRefusedPort),
                     c.pharmacy ? kPortSentence : kNetworkSentence});
    // Every case here parses, so the cases differ only in network, and the helper must agree with
    // the full call.
    const auto address = parse_dotted_quad(c.host);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(is_pharmacy_network_address(*address), c.pharmacy) << c.host;
  }
  expect_refused(calls);
}

TEST(PrintRaw, OnlyPrinterPortsPass) {
  // A ticket one byte too large: a port that passes meets the size check.
  const std::string too_large = ticket_json(max_ticket_bytes + 1);
  const int accepted[] = {9100, 9101, 9105, 9109, 515, 631};
  const int refused[] = {9099, 9110, 0, 65535, 514, 516, 630, 632, 80, 443};
  std::vector<RefusedCall> calls;
  for (const int port : accepted) {
    calls.push_back(
        {std::to_string(port), print_payload("192.168.0.90", port, too_large), kSizeSentence});
  }
  for (const int port : refused) {
    calls.push_back(
        {std::to_string(port), print_payload("192.168.0.90", port, too_large), kPortSentence});
  }
  expect_refused(calls);

  int printer_ports = 0;
  // An int counter, because a std::uint16_t would wrap at 65535 and never end the loop. The 12
  // found equal the 12 accepted ports above, so no other port passes.
  for (int port = 0; port <= 65535; ++port) {
    printer_ports += is_printer_port(static_cast<std::uint16_t>(port));
  }
  EXPECT_EQ(printer_ports, 12);
}

TEST(PrintRaw, FirstFailingStepDecidesTheAnswer) {
  const auto arg_error = [](const std::string& key, const std::string& reason) {
    return "invalid args `" + key + "` for command `print_raw`: " + reason;
  };
  const std::string too_large = ticket_json(max_ticket_bytes + 1);
  // Shows the order of checks: data is read first, then host form, network, port and size.
  expect_refused({
      {"bad host and bad port", print_payload("1.2.3", 80), host_sentence("1.2.3")},
      {"public address and bad port", print_payload("8.8.8.8", 80), kNetworkSentence},
      {"bad port and oversized ticket", print_payload("10.0.0.1", 80, too_large), kPortSentence},
      {"bad data before bad host", print_payload("nonsense", 80, "[1,256]"),
       arg_error("data", "invalid value: integer `256`, expected u8")},
      {"bad element past the size limit before bad host",
       print_payload("nonsense", 80, too_large.substr(0, too_large.size() - 1) + ",\"x\"]"),
       arg_error("data", R"(invalid type: string "x", expected u8)")},
      {"oversized ticket after the network check", print_payload("8.8.8.8", 9100, too_large),
       kNetworkSentence},
      {"unread keys never fail the call",
       Payload{Payload::Kind::json,
               R"({"big":100000000000000000000,"host":"10.0.0.1","port":80,"data":[],"deep":)" +
                   std::string(5000, '[') + std::string(5000, ']') + "}"},
       kPortSentence},
      {"missing port", Payload{Payload::Kind::json, R"({"host":"192.168.0.90","data":[]})"},
       arg_error("port", "command print_raw missing required key port")},
      {"host read before the other keys",
       Payload{Payload::Kind::json, R"({"host":192168090,"port":"x"})"},
       arg_error("host", "invalid type: integer `192168090`, expected a string")},
      {"port as text",
       Payload{Payload::Kind::json, R"({"host":"192.168.0.90","port":"9100","data":[]})"},
       arg_error("port", R"(invalid type: string "9100", expected u16)")},
      {"bytes payload", Payload{Payload::Kind::bytes, "\x1b\x40"},
       arg_error("host",
                 "command print_raw expected a value for key host but the IPC call "
                 "used a bytes payload")},
  });
}

// send_to_printer, against real peers on loopback.

TEST(SendToPrinter, WritesTheLargestTicketWholeOverOneConnection) {
  const Peer printer = Peer::listening();
  auto received = pelora::testing::receive_one(printer);
  // Exactly the limit, so it passes the size check.
  const auto ticket = pelora::testing::patterned_bytes(max_ticket_bytes);
  const int attempts_before = connection_attempts;

  // Surrounding blanks are trimmed before connecting.
  const auto sent = send_to_printer(" 127.0.0.1\t", printer.port(), ticket);
  ASSERT_TRUE(sent.ok()) << sent.error();
  // Exactly one more attempt shows the ticket went over one connection.
  EXPECT_EQ(connection_attempts, attempts_before + 1);
  const auto got = received.get();
  ASSERT_TRUE(got.accepted);
  EXPECT_TRUE(got.bytes == ticket) << "received " << got.bytes.size() << " bytes";
}

TEST(SendToPrinter, EmptyTicketConnectsSendsNothingAndSucceeds) {
  const Peer printer = Peer::listening();
  auto received = pelora::testing::receive_one(printer);
  const auto sent = send_to_printer("127.0.0.1", printer.port(), {});
  ASSERT_TRUE(sent.ok()) << sent.error();
  const auto got = received.get();
  EXPECT_TRUE(got.accepted);
  EXPECT_TRUE(got.bytes.empty());
}

TEST(SendToPrinter, RefusedAndUnansweredConnectionsGiveTheSameSentence) {
  const Peer closed = Peer::closed();
  const pelora::testing::UnansweringPeer switched_off;
  struct Case {
    const char* name;
    std::string host;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"refused", " 127.0.0.1 ", closed.port()},
      {"no answer within the time-out", "127.0.0.1", switched_off.listener.port()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int attempts_before = connection_attempts;
    const auto sent = send_to_printer(c.host, c.port, pelora::testing::patterned_bytes(10));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), no_answer_sentence(c.host, c.port));
    // A retry would raise the count by more than one.
    EXPECT_EQ(connection_attempts, attempts_before + 1) << "one call, one attempt, no retry";
  }
}

TEST(SendToPrinter, HostThatCannotBeResolvedIsQuotedAsReceived) {
  // Eleven bytes with a NUL inside. The error quotes all of them and ends without the example that
  // host_sentence adds.
  const std::string host("127.0.0.1\0x", 11);
  const auto sent = send_to_printer(host, 9100, {});
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "La dirección " + host + " no es válida.");
}

TEST(SendToPrinter, PrinterThatResetsMidWriteGivesTheSystemText) {
  const Peer printer = Peer::listening(1, 4096);
  std::thread resetter([&] {
    const pelora::testing::Fd connection = printer.accept();
    if (!connection) return;
    std::uint8_t some[1000];
    [[maybe_unused]] const auto got = ::read(connection.get(), some, sizeof some);
    // Linger on with zero time makes the close that follows abort with a reset, not a normal end.
    // Sending more than the socket buffers hold means the write is still going when the reset
    // comes.
    const linger abort_on_close{1, 0};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  });
  const auto sent = send_to_printer(
      "127.0.0.1", printer.port(),
      pelora::testing::patterned_bytes(pelora::testing::larger_than_socket_buffers()));
  resetter.join();
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "La impresora cortó la conexión: " + system_text(ECONNRESET));
}

TEST(SendToPrinter, PrinterThatStopsReadingFailsOneSendTimeOutAfterTheWriteBlocks) {
  const Peer printer = Peer::listening(1, 4096);
  std::promise<pelora::testing::Fd> accepted;
  // The accepted connection is kept open in the promise but never read, so the buffers fill and
  // the write blocks.
  std::thread acceptor([&] { accepted.set_value(printer.accept()); });
  const auto start = std::chrono::steady_clock::now();
  const auto sent = send_to_printer(
      "127.0.0.1", printer.port(),
      pelora::testing::patterned_bytes(pelora::testing::larger_than_socket_buffers()));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // A generous bound: the fault it catches is a wait of several time-outs.
  EXPECT_LT(took.count(), 5 + 2.5);
  acceptor.join();
  const auto stalled = accepted.get_future().get();
  // A failed accept would mean the time-out came from connecting, not from the blocked write.
  ASSERT_TRUE(stalled);
  ASSERT_FALSE(sent.ok());
  // Linux reports a send that timed out as "would block".
  EXPECT_EQ(sent.error(), "La impresora cortó la conexión: " + system_text(EAGAIN));
}

}  // namespace
}  // namespace pelora::commands
