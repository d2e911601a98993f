#include "platform/tcp.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "../support/system_text.h"
#include "loopback_peer.h"
#include "platform/runtime/runtime.h"

namespace pelora::platform::tcp {
namespace {

using pelora::testing::Fd;
using pelora::testing::Peer;

constexpr auto kConnectTimeout = std::chrono::milliseconds(3000);
constexpr auto kSendTimeout = std::chrono::milliseconds(5000);

using pelora::testing_support::system_text;

SocketAddress loopback_address(std::uint16_t port) {
  auto addresses = resolve("127.0.0.1", port);
  EXPECT_TRUE(addresses.ok());
  EXPECT_EQ(addresses->size(), 1u);
  return addresses->front();
}

// What the printer job does: connect, bound sends, write, close. A small send
// buffer makes a 512 KiB ticket more than the two ends of a loopback
// connection hold once the peer stops reading.
Result<void> send(std::uint16_t port, std::span<const std::uint8_t> bytes,
                  std::optional<int> send_buffer = std::nullopt) {
  auto connection = Connection::connect(loopback_address(port), kConnectTimeout);
  if (!connection) return std::move(connection).take_error();
  if (send_buffer) {
    const int fd = static_cast<int>(connection->native_handle());
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &*send_buffer, sizeof *send_buffer) != 0) {
      return make_error("SO_SNDBUF: " + system_text(errno));
    }
  }
  static_cast<void>(connection->set_send_timeout(kSendTimeout));
  return connection->write_all(bytes);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Generous bounds on how long a failing printer may hold a call: a broken
// bound shows as a multiple of the time-out, not as a fraction of a second.
constexpr double kMargin = 2.5;

TEST(TcpResolve, TakesIpLiteralsAsTheirOneAddress) {
  struct Case {
    const char* host;
    std::uint16_t port;
    const char* address;
  };
  const Case cases[] = {
      {"192.168.0.90", 9100, "192.168.0.90:9100"},
      {"10.0.0.1", 0, "10.0.0.1:0"},
      {"::1", 631, "[::1]:631"},
      {"fe80::1:2", 515, "[fe80::1:2]:515"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const auto addresses = resolve(c.host, c.port);
    ASSERT_TRUE(addresses.ok()) << addresses.error();
    ASSERT_EQ(addresses->size(), 1u);
    EXPECT_EQ(addresses->front().to_string(), c.address);
  }
  // A host text with a NUL byte cannot be a name; it is refused before any
  // lookup.
  EXPECT_FALSE(resolve(std::string_view("127.0.0.1\0x", 11), 9100).ok());
}

TEST(TcpSend, WholeLargestTicketArrivesByteForByteThenTheConnectionCloses) {
  const Peer printer = Peer::listening();
  auto received = pelora::testing::receive_one(printer);
  const auto ticket = pelora::testing::patterned_bytes(524288);

  const auto sent = send(printer.port(), ticket);
  ASSERT_TRUE(sent.ok()) << sent.error();
  // read_to_end stops at the end of the stream: the sender closed.
  const auto got = received.get();
  ASSERT_TRUE(got.accepted);
  EXPECT_TRUE(got.bytes == ticket) << "received " << got.bytes.size() << " bytes";
}

TEST(TcpSend, EmptyTicketStillConnectsAndSucceeds) {
  const Peer printer = Peer::listening();
  auto received = pelora::testing::receive_one(printer);
  const auto sent = send(printer.port(), {});
  ASSERT_TRUE(sent.ok()) << sent.error();
  const auto got = received.get();
  EXPECT_TRUE(got.accepted);
  EXPECT_TRUE(got.bytes.empty());
}

TEST(TcpConnect, ClosedPortIsRefused) {
  const Peer closed = Peer::closed();
  const auto connection = Connection::connect(loopback_address(closed.port()), kConnectTimeout);
  ASSERT_FALSE(connection.ok());
  EXPECT_EQ(connection.error(), system_text(ECONNREFUSED));
}

TEST(TcpConnect, PeerThatNeverAnswersFailsAfterTheTimeout) {
  const pelora::testing::UnansweringPeer printer;
  const auto start = std::chrono::steady_clock::now();
  const auto connection =
      Connection::connect(loopback_address(printer.listener.port()), kConnectTimeout);
  const double took = seconds_since(start);
  ASSERT_FALSE(connection.ok());
  EXPECT_EQ(connection.error(), system_text(ETIMEDOUT));
  EXPECT_GE(took, 2.9);
  EXPECT_LT(took, 3 + kMargin);
}

// The time-out bounds the blocked write as a whole: Linux hands back the part
// of a timed-out send that fit, and a write that simply sent the rest would
// wait a time-out per part.
TEST(TcpSend, PeerThatStopsReadingEndsTheWriteOneTimeOutAfterItBlocks) {
  const Peer printer = Peer::listening(1, 4096);
  std::promise<Fd> accepted;
  std::thread acceptor([&] { accepted.set_value(printer.accept()); });
  const auto ticket = pelora::testing::patterned_bytes(524288);

  const auto start = std::chrono::steady_clock::now();
  const auto sent = send(printer.port(), ticket, 4096);
  const double took = seconds_since(start);
  acceptor.join();
  const Fd stalled = accepted.get_future().get();
  ASSERT_TRUE(stalled);
  ASSERT_FALSE(sent.ok());
  // Linux reports a send that timed out as "would block".
  EXPECT_EQ(sent.error(), system_text(EAGAIN));
  EXPECT_GE(took, 4.9);
  EXPECT_LT(took, 5 + kMargin);
}

// With the kernel's own buffer sizes the stall comes only after megabytes,
// through several partial sends.
TEST(TcpSend, PeerThatStopsReadingAfterLargeBuffersFailsWithTheSystemTimeOut) {
  const Peer printer = Peer::listening(1, 4096);
  std::promise<Fd> accepted;
  std::thread acceptor([&] { accepted.set_value(printer.accept()); });
  const auto ticket =
      pelora::testing::patterned_bytes(pelora::testing::larger_than_socket_buffers());

  const auto start = std::chrono::steady_clock::now();
  const auto sent = send(printer.port(), ticket);
  const double took = seconds_since(start);
  acceptor.join();
  const Fd stalled = accepted.get_future().get();
  ASSERT_TRUE(stalled);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), system_text(EAGAIN));
  EXPECT_LT(took, 5 + kMargin);
}

TEST(TcpSend, PeerThatResetsMidWriteGivesTheSystemText) {
  const Peer printer = Peer::listening(1, 4096);
  std::thread resetter([&] {
    const Fd connection = printer.accept();
    if (!connection) return;
    // Take a little, so the write is surely under way, then abort.
    std::uint8_t some[1000];
    [[maybe_unused]] const auto got = ::read(connection.get(), some, sizeof some);
    const linger abort_on_close{1, 0};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  });
  const auto ticket =
      pelora::testing::patterned_bytes(pelora::testing::larger_than_socket_buffers());

  const auto sent = send(printer.port(), ticket);
  resetter.join();
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), system_text(ECONNRESET));
}

Task send_in_job(std::uint16_t port, std::vector<std::uint8_t> ticket,
                 std::promise<Result<void>>& done) {
  auto job = [port, ticket = std::move(ticket)] { return send(port, ticket); };
  done.set_value(co_await run_blocking(job));
}

TEST(TcpSend, HundredSendsAtOnceAreAllAnsweredAndLeaveNoDescriptor) {
  constexpr int kSends = 100;
  const std::size_t descriptors_before = pelora::testing::open_descriptor_count();
  const auto ticket = pelora::testing::patterned_bytes(20000);
  std::vector<pelora::testing::ReceivedConnection> received;
  {
    const Peer printer = Peer::listening(kSends);
    std::vector<std::future<pelora::testing::ReceivedConnection>> readers;
    std::thread acceptor([&] {
      for (int i = 0; i < kSends; ++i) {
        auto connection = std::make_shared<Fd>(printer.accept());
        if (!*connection) break;
        readers.push_back(std::async(std::launch::async, [connection] {
          return pelora::testing::ReceivedConnection{
              true, pelora::testing::read_to_end(connection->get())};
        }));
      }
    });

    std::vector<std::promise<Result<void>>> done(kSends);
    std::vector<std::future<Result<void>>> answers;
    for (auto& promise : done) {
      answers.push_back(promise.get_future());
      spawn(send_in_job(printer.port(), ticket, promise));
    }
    int succeeded = 0;
    for (auto& answer : answers) {
      if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "a send was never answered";
        std::abort();  // threads still refer to this test's state
      }
      const auto result = answer.get();
      EXPECT_TRUE(result.ok()) << result.error();
      succeeded += result.ok();
    }
    EXPECT_EQ(succeeded, kSends);
    acceptor.join();
    for (auto& reader : readers) received.push_back(reader.get());
  }
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kSends));
  for (const auto& connection : received) EXPECT_TRUE(connection.bytes == ticket);
  EXPECT_EQ(pelora::testing::open_descriptor_count(), descriptors_before);
}

}  // namespace
}  // namespace pelora::platform::tcp
