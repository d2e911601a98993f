#pragma once
// Real TCP peers on 127.0.0.1 for the tests of the printer connection: a
// printer that reads everything, one that stops reading, one that resets, a
// closed port and a printer whose accept queue is full.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pelora::testing {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

inline void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " failed");
}

// A long guard against a hung test, never a measure of speed.
inline constexpr int kPatienceMs = 60'000;

inline sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A TCP socket bound to 127.0.0.1 on a free port; listening only if asked.
class Peer {
 public:
  // A printer port that refuses: bound, so no one else takes it, but not
  // listening, so a connection attempt is answered with a reset.
  static Peer closed() { return Peer(std::nullopt, std::nullopt); }
  // `receive_buffer` (set before listening, so that accepted connections
  // inherit it) keeps a peer that stops reading from absorbing much.
  static Peer listening(int backlog = 128, std::optional<int> receive_buffer = std::nullopt) {
    return Peer(backlog, receive_buffer);
  }

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_.get(); }

  // The next connection, or an empty Fd if none came in time.
  Fd accept() const {
    pollfd watch{fd_.get(), POLLIN, 0};
    if (::poll(&watch, 1, kPatienceMs) != 1) return Fd();
    return Fd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  Peer(std::optional<int> backlog, std::optional<int> receive_buffer)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    check(bool(fd_), "socket");
    if (receive_buffer) {
      check(::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &*receive_buffer,
                         sizeof *receive_buffer) == 0,
            "SO_RCVBUF");
    }
    auto address = loopback(0);
    check(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    socklen_t length = sizeof address;
    check(::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0,
          "getsockname");
    port_ = ntohs(address.sin_port);
    if (backlog) check(::listen(fd_.get(), *backlog) == 0, "listen");
  }

  Fd fd_;
  std::uint16_t port_ = 0;
};

// Everything the peer sends until it closes (or the patience runs out).
inline std::vector<std::uint8_t> read_to_end(int fd) {
  std::vector<std::uint8_t> received;
  std::uint8_t buffer[65536];
  for (;;) {
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, kPatienceMs) != 1) break;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    received.insert(received.end(), buffer, buffer + got);
  }
  return received;
}

// A printer that accepts one connection and reads it to the end.
struct ReceivedConnection {
  bool accepted = false;
  std::vector<std::uint8_t> bytes;
};
inline std::future<ReceivedConnection> receive_one(const Peer& peer) {
  return std::async(std::launch::async, [&peer] {
    ReceivedConnection result;
    const Fd connection = peer.accept();
    result.accepted = bool(connection);
    if (connection) result.bytes = read_to_end(connection.get());
    return result;
  });
}

// A listener whose accept queue is full: further connection attempts get no
// answer at all, as from a printer that is switched off. `fillers` keeps the
// queued connections alive.
struct UnansweringPeer {
  Peer listener = Peer::listening(0);
  std::vector<Fd> fillers;

  UnansweringPeer() {
    for (int i = 0; i < 16; ++i) {
      Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      check(bool(client), "socket");
      const auto address = loopback(listener.port());
      ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
      pollfd watch{client.get(), POLLOUT, 0};
      const bool connected = ::poll(&watch, 1, 500) == 1;
      fillers.push_back(std::move(client));
      if (!connected) return;  // this one's handshake is already left unanswered
    }
    throw std::runtime_error("the accept queue never filled");
  }
};

// A ticket that cannot fit in the buffers of the two ends of a loopback
// connection when the receiver stops reading, so that sends really block.
inline std::size_t larger_than_socket_buffers() {
  std::ifstream wmem("/proc/sys/net/ipv4/tcp_wmem");
  std::size_t low = 0, initial = 0, max = 4u << 20;
  wmem >> low >> initial >> max;
  return 2 * max + (1u << 20);
}

inline std::vector<std::uint8_t> patterned_bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

inline std::size_t open_descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

}  // namespace pelora::testing
