#include "platform/posix/hand_over_endpoint.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "platform/posix/hand_over_frames.h"
#include "platform/single_instance.h"

namespace pelora::platform::posix {
namespace {

bool peer_is_same_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == ::geteuid();
}

// Failures of accept that leave the pending connection where it is until a
// descriptor or some memory is free again.
bool out_of_resources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

// One accepted connection, read without blocking the event loop.
class HandOverEndpoint::Connection {
 public:
  Connection(HandOverEndpoint& owner, UniqueFd fd)
      : owner_(owner),
        fd_(std::move(fd)),
        reader_(owner.limits_.max_message_size),
        watch_(MainLoopSource::watch(fd_.get(),
                                     static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                     &on_readable, this)),
        deadline_(MainLoopSource::every(owner.limits_.connection_deadline, &on_deadline, this)) {}

 private:
  enum class Progress { waiting, ended };

  static gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto& self = *static_cast<Connection*>(data);
    if (self.read_available() == Progress::ended) self.owner_.finish(&self);
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_deadline(gpointer data) {
    auto& self = *static_cast<Connection*>(data);
    // The loop may have been busy while the bytes came in: what has arrived
    // in time is still handled.
    (void)self.read_available();
    self.owner_.finish(&self);
    return G_SOURCE_CONTINUE;
  }

  Progress read_available() {
    std::array<char, 65536> buffer;
    for (;;) {
      const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
      if (n > 0) {
        reader_.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (take_frames() == Progress::ended) return Progress::ended;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::waiting;
      // The end of the stream, or an error: every whole message was handled.
      return Progress::ended;
    }
  }

  // Handles every frame that has arrived whole; the connection ends with the
  // first message, whatever follows it.
  Progress take_frames() {
    FrameReader::Frame frame;
    for (;;) {
      switch (reader_.next(frame)) {
        case FrameReader::Status::incomplete:
          return Progress::waiting;
        case FrameReader::Status::too_large:
          return Progress::ended;
        case FrameReader::Status::frame:
          break;
      }
      if (frame.kind == foreground_permission_kind) {
        // One permission ahead of one message.
        if (permission_seen_) return Progress::ended;
        permission_seen_ = true;
        permission_ = decode_foreground_permission(frame.data);
        continue;
      }
      owner_.receiver_(frame.kind, std::move(frame.data), std::move(permission_));
      const std::string answer = encode_u64(hand_over_answer);
      (void)::send(fd_.get(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      return Progress::ended;
    }
  }

  HandOverEndpoint& owner_;
  UniqueFd fd_;
  FrameReader reader_;
  bool permission_seen_ = false;
  std::optional<ForegroundPermission> permission_;
  MainLoopSource watch_;
  MainLoopSource deadline_;
};

HandOverEndpoint::HandOverEndpoint(UniqueFd listener, HandOverReceiver receiver,
                                   HandOverLimits limits)
    : listener_(std::move(listener)), receiver_(std::move(receiver)), limits_(limits) {
  watch_listener();
}

HandOverEndpoint::~HandOverEndpoint() {
  connections_.clear();
  listener_watch_.reset();
  accept_pause_.reset();
}

void HandOverEndpoint::watch_listener() {
  listener_watch_ = MainLoopSource::watch(listener_.get(), G_IO_IN, &on_acceptable, this);
}

gboolean HandOverEndpoint::on_acceptable(gint, GIOCondition, gpointer data) {
  static_cast<HandOverEndpoint*>(data)->accept_pending();
  return G_SOURCE_CONTINUE;
}

gboolean HandOverEndpoint::on_accept_pause_over(gpointer data) {
  auto& self = *static_cast<HandOverEndpoint*>(data);
  self.accept_pause_.reset();
  self.watch_listener();
  return G_SOURCE_CONTINUE;
}

void HandOverEndpoint::accept_pending() {
  for (;;) {
    UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!peer) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (out_of_resources(errno)) {
        // The pending connection keeps the listener readable: watching it
        // now would wake the loop at once, over and over.
        listener_watch_.reset();
        accept_pause_ = MainLoopSource::every(limits_.accept_pause, &on_accept_pause_over, this);
      }
      return;
    }
    // Another user can never hand over, even if it could reach the socket.
    if (!peer_is_same_user(peer.get())) continue;
    connections_.push_back(std::make_unique<Connection>(*this, std::move(peer)));
  }
}

void HandOverEndpoint::finish(const Connection* connection) {
  connections_.remove_if([&](const auto& c) { return c.get() == connection; });
}

}  // namespace pelora::platform::posix
