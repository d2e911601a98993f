/*
 * Starts Winsock for the life of an object and opens TCP listeners on 127.0.0.1. ReadingPrinter,
 * as it is built, starts a task that accepts one connection and gathers every byte until recv
 * returns zero or an error. received() hands those bytes over once the task ends. closed_port
 * learns a free port from a listener and closes it at once, so nothing listens there afterwards.
 */
#pragma once
// A real TCP peer on 127.0.0.1 over Winsock: a printer that reads everything
// until the sender closes.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <future>
#include <stdexcept>
#include <vector>

namespace pelora::win32_testing {

class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  }
  ~WinsockSession() { ::WSACleanup(); }
};

class ListeningSocket {
 public:
  ListeningSocket() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Left zeroed, the port is 0, so bind lets the system pick a free one that getsockname then
    // reads back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (socket_ == INVALID_SOCKET ||
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 4) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;
  ~ListeningSocket() { close(); }

  std::uint16_t port() const { return port_; }
  SOCKET get() const { return socket_; }
  void close() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
};

// Accepts one connection and reads until the peer closes it.
class ReadingPrinter {
 public:
  ReadingPrinter()
      : received_(std::async(std::launch::async, [this] {
          std::vector<std::uint8_t> bytes;
          const SOCKET peer = ::accept(listener_.get(), nullptr, nullptr);
          if (peer == INVALID_SOCKET) return bytes;
          char buffer[65536];
          for (;;) {
            const int n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + n);
          }
          ::closesocket(peer);
          return bytes;
        })) {}

  std::uint16_t port() const { return listener_.port(); }
  // Waits for the peer to close; the future allows one get, so this can be called only once.
  std::vector<std::uint8_t> received() { return received_.get(); }

 private:
  // Declared before received_, so the socket is already listening when the task that accepts on it
  // starts.
  ListeningSocket listener_;
  std::future<std::vector<std::uint8_t>> received_;
};

// A port on which nothing listens: bound once, then released.
inline std::uint16_t closed_port() {
  ListeningSocket probe;
  return probe.port();
}

}  // namespace pelora::win32_testing
