/*
 * Resolves host names and opens TCP connections over Winsock. resolve and Connection::connect
 * first make sure Winsock is started. connect creates a socket that is not inherited and makes it
 * non-blocking so select can bound the connect. It then restores blocking mode before handing the
 * raw socket to a Connection. The Socket wrapper closes the socket on each early return, and
 * Connection::close uses it as well.
 */
#include "platform/tcp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <utility>

#include "platform/socket_address_codec.h"
#include "platform/win32/os_error.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/winsock.h"

namespace pelora::platform::tcp {
namespace {

using codec::native;
using win32::os_error_text;

// Any address GetAddrInfoW returns must fit the storage of a SocketAddress.
static_assert(sizeof(SOCKADDR_STORAGE) <= sizeof(SocketAddress::storage));

std::string socket_error_text() {
  return os_error_text(static_cast<std::uint32_t>(::WSAGetLastError()));
}

// The socket of one connect attempt, closed unless handed on.
class Socket {
 public:
  explicit Socket(SOCKET s) : socket_(s) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
  }
  SOCKET get() const { return socket_; }
  // Hands the socket on and leaves this wrapper with nothing to close.
  SOCKET release() { return std::exchange(socket_, INVALID_SOCKET); }

 private:
  SOCKET socket_;
};

struct AddrInfoDeleter {
  void operator()(ADDRINFOW* list) const { ::FreeAddrInfoW(list); }
};

Result<std::vector<SocketAddress>> look_up(const std::string& name, std::uint16_t port) {
  const ADDRINFOW hints = codec::stream_hints<ADDRINFOW>();
  ADDRINFOW* found = nullptr;
  const std::wstring service = std::to_wstring(port);
  const int status = ::GetAddrInfoW(win32::to_wide(name).c_str(), service.c_str(), &hints, &found);
  // GetAddrInfoW returns its error code directly instead of through WSAGetLastError.
  if (status != 0) return make_error(os_error_text(static_cast<std::uint32_t>(status)));
  // FreeAddrInfoW runs once addresses_of has returned its vector.
  const std::unique_ptr<ADDRINFOW, AddrInfoDeleter> list(found);
  return codec::addresses_of(list.get());
}

Result<void> set_blocking(SOCKET s, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) return make_error(socket_error_text());
  return success();
}

// Windows reports the end of a non-blocking connect as writable (accepted)
// or as an exception (refused, unreachable).
Result<void> wait_until_connected(SOCKET s, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Rounded up so that less than a millisecond left still waits; for example, 0.4 ms becomes 1
    // ms.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return make_error(os_error_text(WSAETIMEDOUT));
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit{};
    // For example, 2500 ms left gives 2 seconds and 500000 microseconds.
    limit.tv_sec = static_cast<long>(left.count() / 1000);
    limit.tv_usec = static_cast<long>((left.count() % 1000) * 1000);
    const int ready = ::select(0, nullptr, &writable, &failed, &limit);
    if (ready == SOCKET_ERROR) return make_error(socket_error_text());
    // When select reports nothing ready, the loop recomputes the time left, and that ends the wait
    // once it is gone.
    if (ready == 0) continue;
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
      return make_error(socket_error_text());
    }
    // SO_ERROR holds the connect's own failure, such as refused or unreachable, and its code is
    // reported unchanged.
    if (error != 0) return make_error(os_error_text(static_cast<std::uint32_t>(error)));
    // In the failed set with no stored error, the attempt is taken as refused.
    if (FD_ISSET(s, &failed)) return make_error(os_error_text(WSAECONNREFUSED));
    return success();
  }
}

}  // namespace

std::string SocketAddress::to_string() const { return codec::address_text(*this); }

Result<std::vector<SocketAddress>> resolve(std::string_view host, std::uint16_t port) {
  if (auto started = win32::ensure_winsock(); !started) return std::move(started).take_error();
  return codec::resolve_with(host, port, look_up);
}

Result<Connection> Connection::connect(const SocketAddress& address,
                                       std::chrono::milliseconds timeout) {
  if (auto started = win32::ensure_winsock(); !started) return std::move(started).take_error();
  // The size must cover the family field read below and must fit the int that connect takes.
  if (address.size < sizeof(ADDRESS_FAMILY) || address.size > INT_MAX) {
    return make_error(os_error_text(WSAEINVAL));
  }
  // Not inheritable: a program started later must not keep the printer busy.
  Socket s(::WSASocketW(native(address)->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (s.get() == INVALID_SOCKET) return make_error(socket_error_text());

  // Non-blocking only while connecting, so that the wait can be bounded.
  if (auto switched = set_blocking(s.get(), false); !switched) {
    return std::move(switched).take_error();
  }
  if (::connect(s.get(), native(address), static_cast<int>(address.size)) != 0) {
    // While the connect is in progress, a non-blocking connect fails with WSAEWOULDBLOCK; only
    // that case goes on to wait.
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return make_error(socket_error_text());
    if (auto connected = wait_until_connected(s.get(), timeout); !connected) {
      return std::move(connected).take_error();
    }
  }
  if (auto switched = set_blocking(s.get(), true); !switched) {
    return std::move(switched).take_error();
  }
  // The socket leaves the wrapper only here, after every step has succeeded.
  return Connection(static_cast<NativeHandle>(s.release()));
}

Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // Self-assignment is skipped; otherwise the socket would be closed and then kept.
    close();
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // The handle is taken out and closed by the Socket destructor, and the Connection keeps
  // kNoHandle afterwards.
  const Socket closing(static_cast<SOCKET>(std::exchange(handle_, kNoHandle)));
}

Result<void> Connection::set_send_timeout(std::chrono::milliseconds timeout) {
  // Negative timeouts become 0 and large ones are capped at MAXDWORD milliseconds; for
  // SO_SNDTIMEO, 0 means no limit.
  const DWORD limit = static_cast<DWORD>(std::clamp<std::int64_t>(timeout.count(), 0, MAXDWORD));
  if (::setsockopt(static_cast<SOCKET>(handle_), SOL_SOCKET, SO_SNDTIMEO,
                   reinterpret_cast<const char*>(&limit), sizeof limit) != 0) {
    return make_error(socket_error_text());
  }
  return success();
}

Result<void> Connection::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // send takes an int count, so one call sends at most INT_MAX bytes.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int sent =
        ::send(static_cast<SOCKET>(handle_), reinterpret_cast<const char*>(bytes.data()), chunk, 0);
    if (sent > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
    } else if (sent == 0) {
      return make_error("failed to write whole buffer");
    } else if (::WSAGetLastError() != WSAEINTR) {
      return make_error(socket_error_text());
    }
  }
  return success();
}

}  // namespace pelora::platform::tcp
