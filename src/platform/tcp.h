#pragma once
// Outgoing TCP connections that only send: resolve, connect with a time-out,
// bound each send, write everything, close.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/result.h"

namespace pelora::platform::tcp {

// One address to connect to, in the system's own socket-address form.
struct SocketAddress {
  std::array<std::byte, 128> storage{};
  std::size_t size = 0;

  // "192.0.2.1:9100", "[::1]:631"
  std::string to_string() const;
};

// An IP literal (IPv4 dotted quad, IPv6) is taken as that one address without
// any lookup; anything else is looked up by name. Fails with the resolver's
// description.
Result<std::vector<SocketAddress>> resolve(std::string_view host, std::uint16_t port);

// A connected stream socket, closed when dropped: a plain close, nothing read
// and no shutdown before it. Writes never raise SIGPIPE.
class Connection {
 public:
  // Waits at most `timeout` for the peer to accept. A refusal, an unreachable
  // peer and the time-out all fail, with the system's text.
  static Result<Connection> connect(const SocketAddress& address,
                                    std::chrono::milliseconds timeout);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Bounds a blocked send by `timeout`: once a send has waited that long
  // without the peer taking the rest, the write ends.
  Result<void> set_send_timeout(std::chrono::milliseconds timeout);

  // Sends all of `bytes` in order, repeating interrupted sends. Fails with
  // "failed to write whole buffer" when a send takes nothing, and otherwise
  // with the system's text for the send error (a send blocked longer than the
  // send time-out gives the system's time-out error, even when the peer took
  // part of it).
  Result<void> write_all(std::span<const std::uint8_t> bytes);

  // The system's socket, for settings beyond those above; still owned here.
  std::intptr_t native_handle() const { return handle_; }

 private:
  // A POSIX descriptor or a Windows SOCKET; -1 is "none" for both.
  using NativeHandle = std::intptr_t;
  static constexpr NativeHandle kNoHandle = -1;
  explicit Connection(NativeHandle handle) : handle_(handle) {}
  void close();

  NativeHandle handle_ = kNoHandle;
  std::optional<std::chrono::milliseconds> send_timeout_;
};

}  // namespace pelora::platform::tcp
