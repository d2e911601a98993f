#include "platform/tcp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <utility>

#include "platform/posix/os_error.h"
#include "platform/posix/unique_fd.h"
#include "platform/socket_address_codec.h"

namespace pelora::platform::tcp {
namespace {

using codec::native;
using posix::os_error_text;
using posix::UniqueFd;

static_assert(sizeof(sockaddr_storage) <= sizeof(SocketAddress::storage));

// The kernel counts a send time-out in clock ticks; a send cut short by the
// time-out may look this much shorter to the steady clock.
constexpr auto kTimerSlack = std::chrono::milliseconds(20);

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

Result<void> wait_until_connected(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return make_error(os_error_text(ETIMEDOUT));
    pollfd watch{fd, POLLOUT, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (ready == 0) continue;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      return make_error(os_error_text(errno));
    }
    if (error != 0) return make_error(os_error_text(error));
    if (watch.revents & (POLLHUP | POLLERR)) return make_error(os_error_text(ENOTCONN));
    return success();
  }
}

Result<std::vector<SocketAddress>> look_up(const std::string& name, std::uint16_t port) {
  const addrinfo hints = codec::stream_hints<addrinfo>();
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (status == EAI_SYSTEM) return make_error(os_error_text(errno));
  if (status != 0) {
    return make_error(std::string("failed to lookup address information: ") +
                      ::gai_strerror(status));
  }
  const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
  return codec::addresses_of(list.get());
}

}  // namespace

std::string SocketAddress::to_string() const { return codec::address_text(*this); }

Result<std::vector<SocketAddress>> resolve(std::string_view host, std::uint16_t port) {
  return codec::resolve_with(host, port, look_up);
}

Result<Connection> Connection::connect(const SocketAddress& address,
                                       std::chrono::milliseconds timeout) {
  if (address.size < sizeof(sa_family_t)) return make_error(os_error_text(EINVAL));
  UniqueFd fd(::socket(native(address)->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return make_error(os_error_text(errno));

  // Non-blocking only while connecting, so that the wait can be bounded.
  if (::connect(fd.get(), native(address), static_cast<socklen_t>(address.size)) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return make_error(os_error_text(errno));
    if (auto connected = wait_until_connected(fd.get(), timeout); !connected) {
      return std::move(connected).take_error();
    }
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return make_error(os_error_text(errno));
  }
  return Connection(fd.release());
}

Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      send_timeout_(std::exchange(other.send_timeout_, std::nullopt)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    send_timeout_ = std::exchange(other.send_timeout_, std::nullopt);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  const UniqueFd closing(static_cast<int>(std::exchange(handle_, kNoHandle)));
}

Result<void> Connection::set_send_timeout(std::chrono::milliseconds timeout) {
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
    return make_error(os_error_text(errno));
  }
  send_timeout_ = timeout;
  return success();
}

Result<void> Connection::write_all(std::span<const std::uint8_t> bytes) {
  // When the time-out strikes after part of a send was taken, Linux reports
  // that part instead of the time-out, and the next send would wait a whole
  // time-out again: a peer that stops reading would hold the write for several
  // time-outs. A send that returns short once the time-out has run is the
  // time-out. A shorter one was cut by a signal or an error that the next
  // send reports, and the write carries on.
  const auto started = std::chrono::steady_clock::now();
  while (!bytes.empty()) {
    const ssize_t sent =
        ::send(static_cast<int>(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
      if (!bytes.empty() && send_timeout_ &&
          std::chrono::steady_clock::now() - started >= *send_timeout_ - kTimerSlack) {
        return make_error(os_error_text(EAGAIN));
      }
    } else if (sent == 0) {
      return make_error("failed to write whole buffer");
    } else if (errno != EINTR) {
      return make_error(os_error_text(errno));
    }
  }
  return success();
}

}  // namespace pelora::platform::tcp
