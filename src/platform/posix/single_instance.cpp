// Single instance on POSIX systems: an flock'd lock file, which the kernel
// releases when its holder dies, and a Unix stream socket as the hand-over
// endpoint, both in a folder that only the user can enter. The lock holder
// owns the endpoint, so an endpoint file left by a crashed instance is simply
// replaced by the next one.

#include "platform/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <thread>

#include "platform/posix/os_error.h"
#include "platform/posix/unique_fd.h"

namespace pelora::platform {
namespace {

using namespace std::chrono_literals;

constexpr int find_attempts = 40;
constexpr auto find_pause = 25ms;
constexpr auto answer_timeout = 10s;
// A command line is bounded by the system far below this; anything larger is
// not a hand-over.
constexpr std::uint64_t max_message_size = 16u << 20;
constexpr std::size_t header_size = 16;  // kind, then data length (u64 LE each)

using posix::UniqueFd;

// The failure of the system call that just set errno, for `what` on `path`.
Error os_failure(std::string_view what, std::string_view path = {}) {
  const int code = errno;
  std::string text(what);
  if (!path.empty()) text.append(" ").append(path);
  return make_error(text + ": " + posix::os_error_text(code));
}

// A GLib fd watch on the default main context, removed when this goes.
class FdWatch {
 public:
  FdWatch() = default;
  FdWatch(int fd, GIOCondition condition, GUnixFDSourceFunc callback, void* data)
      : id_(g_unix_fd_add(fd, condition, callback, data)) {}
  FdWatch(FdWatch&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  FdWatch& operator=(FdWatch&&) = delete;
  ~FdWatch() {
    if (id_ != 0) g_source_remove(id_);
  }

 private:
  guint id_ = 0;
};

// The folder for the lock and the endpoint: it must be a real directory of
// ours that no one else may enter, so that another user can neither take the
// lock nor reach the endpoint.
bool is_private_directory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

bool fits_socket_address(const std::string& directory, std::size_t name_length) {
  return directory.size() + 1 + name_length < sizeof(sockaddr_un::sun_path);
}

// A folder in which a file name of `name_length` bytes still makes a socket
// address.
Result<std::string> private_directory(std::size_t name_length) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/' && is_private_directory(runtime) &&
      fits_socket_address(runtime, name_length)) {
    return std::string(runtime);
  }
  // Without a session runtime folder, a folder of our own under /tmp. Another
  // user may have taken a name first; every start walks the same names in the
  // same order, so all starts of this user still meet in one folder.
  const std::string base = "/tmp/single-instance-" + std::to_string(::geteuid());
  for (int n = 0; n < 16; ++n) {
    std::string path = n == 0 ? base : base + "." + std::to_string(n);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      return os_failure("cannot create", path);
    }
    if (is_private_directory(path)) return path;
  }
  return make_error("no private folder for the single-instance lock under /tmp");
}

struct Names {
  std::string lock_path;
  std::string endpoint_path;
};

Result<Names> names_for(std::string_view identifier) {
  if (identifier.empty() || identifier.find('/') != std::string_view::npos) {
    return make_error("invalid application identifier for the single-instance lock");
  }
  const std::string id(identifier);
  const std::string endpoint_name = id + "-sic." + id + "-siw";
  auto directory = private_directory(endpoint_name.size());
  if (!directory) return std::move(directory).take_error();
  if (!fits_socket_address(*directory, endpoint_name.size())) {
    return make_error("application identifier too long for the single-instance endpoint");
  }
  return Names{*directory + "/" + id + "-sim", *directory + "/" + endpoint_name};
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// The lock, or nothing when another start holds it.
Result<std::optional<UniqueFd>> try_lock(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return os_failure("cannot open", path);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return std::optional<UniqueFd>(std::move(fd));
  if (errno == EWOULDBLOCK) return std::optional<UniqueFd>();
  return os_failure("cannot lock", path);
}

Result<UniqueFd> listen_at(const std::string& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return os_failure("cannot create the hand-over socket");
  // Only the lock holder gets here, so whatever is at the path was left by an
  // instance that has ended.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return os_failure("cannot remove", path);
  }
  const sockaddr_un address = socket_address(path);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return os_failure("cannot bind", path);
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) {
    return os_failure("cannot listen on", path);
  }
  return fd;
}

void put_u64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_u64(std::string_view in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

std::string frame(std::uint64_t kind, std::string_view data) {
  std::string out;
  put_u64(out, kind);
  put_u64(out, data.size());
  out.append(data);
  return out;
}

// The command line of this process, the program path first, as the system
// recorded it.
std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    const std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) {
      args.push_back(raw.substr(start));
      break;
    }
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string working_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

using Clock = std::chrono::steady_clock;

bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// A later start: find the running instance's endpoint and hand the message
// over. Whether it arrives does not change what this process does next.
void hand_over(const std::string& endpoint_path, const std::string& message) {
  const sockaddr_un address = socket_address(endpoint_path);
  UniqueFd fd;
  for (int attempt = 0; attempt < find_attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(find_pause);
    UniqueFd candidate(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (candidate && ::connect(candidate.get(), reinterpret_cast<const sockaddr*>(&address),
                               sizeof address) == 0) {
      fd = std::move(candidate);
      break;
    }
  }
  if (!fd) return;
  if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK) != 0) return;

  const auto deadline = Clock::now() + answer_timeout;
  const std::string out = frame(hand_over_kind, message);
  std::size_t sent = 0;
  while (sent < out.size()) {
    const ssize_t n = ::send(fd.get(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_for(fd.get(), POLLOUT, deadline)) return;
    } else {
      return;
    }
  }
  std::array<char, 8> answer{};
  std::size_t received = 0;
  while (received < answer.size()) {
    const ssize_t n = ::recv(fd.get(), answer.data() + received, answer.size() - received, 0);
    if (n > 0) {
      received += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_for(fd.get(), POLLIN, deadline)) return;
    } else {
      return;
    }
  }
}

bool peer_is_same_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == ::geteuid();
}

class SingleInstancePlugin;

// One accepted hand-over connection, read without blocking the event loop.
class Connection {
 public:
  Connection(SingleInstancePlugin& owner, UniqueFd fd)
      : owner_(owner),
        fd_(std::move(fd)),
        watch_(fd_.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &on_readable,
               this) {}

 private:
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);

  SingleInstancePlugin& owner_;
  UniqueFd fd_;
  std::string received_;
  FdWatch watch_;
};

class SingleInstancePlugin final : public Plugin {
 public:
  SingleInstancePlugin(std::string name, std::string identifier, SecondStartHandler handler)
      : name_(std::move(name)), identifier_(std::move(identifier)), handler_(std::move(handler)) {}
  ~SingleInstancePlugin() override { shutdown(); }

  std::string_view name() const override { return name_; }

  Result<void> initialize(App& app) override {
    auto names = names_for(identifier_);
    if (!names) return std::move(names).take_error();
    auto lock = try_lock(names->lock_path);
    if (!lock) return std::move(lock).take_error();
    if (!lock->has_value()) {
      hand_over(names->endpoint_path, encode_hand_over(working_directory(), own_command_line()));
      std::fflush(nullptr);
      std::exit(0);
    }
    auto listener = listen_at(names->endpoint_path);
    if (!listener) return std::move(listener).take_error();

    app_ = &app;
    lock_ = std::move(**lock);
    endpoint_path_ = names->endpoint_path;
    listener_ = std::move(*listener);
    listener_watch_.emplace(listener_.get(), G_IO_IN, &on_acceptable, this);
    return success();
  }

  void shutdown() override {
    connections_.clear();
    listener_watch_.reset();
    if (listener_) {
      // Removed while the lock is still held, so it cannot be a successor's.
      ::unlink(endpoint_path_.c_str());
      listener_.reset();
    }
    lock_.reset();
  }

  void deliver(HandOver hand_over) {
    if (handler_ && app_ != nullptr) {
      handler_(*app_, std::move(hand_over.args), std::move(hand_over.working_directory));
    }
  }

  // Called by a connection that has ended; `connection` is gone afterwards.
  void finish(const Connection* connection) {
    connections_.remove_if([&](const auto& c) { return c.get() == connection; });
  }

 private:
  static gboolean on_acceptable(gint fd, GIOCondition, gpointer data) {
    auto& self = *static_cast<SingleInstancePlugin*>(data);
    for (;;) {
      UniqueFd peer(::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!peer) break;
      // Another user can never hand over, even if it could reach the socket.
      if (!peer_is_same_user(peer.get())) continue;
      self.connections_.push_back(std::make_unique<Connection>(self, std::move(peer)));
    }
    return G_SOURCE_CONTINUE;
  }

  std::string name_;
  std::string identifier_;
  SecondStartHandler handler_;
  App* app_ = nullptr;
  UniqueFd lock_;
  std::string endpoint_path_;
  UniqueFd listener_;
  std::optional<FdWatch> listener_watch_;
  std::list<std::unique_ptr<Connection>> connections_;
};

gboolean Connection::on_readable(gint fd, GIOCondition, gpointer data) {
  auto& self = *static_cast<Connection*>(data);
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n > 0) {
      self.received_.append(buffer.data(), static_cast<std::size_t>(n));
      if (self.received_.size() >= header_size &&
          get_u64(std::string_view(self.received_).substr(8)) > max_message_size) {
        break;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (self.received_.size() < header_size) return G_SOURCE_CONTINUE;
      const std::uint64_t length = get_u64(std::string_view(self.received_).substr(8));
      if (self.received_.size() - header_size < length) return G_SOURCE_CONTINUE;
      const std::string_view view(self.received_);
      // The sender hears back only once the message has been handled, as
      // with a synchronous window message.
      if (auto hand_over = decode_hand_over(get_u64(view), view.substr(header_size, length))) {
        self.owner_.deliver(std::move(*hand_over));
      }
      std::string answer;
      put_u64(answer, hand_over_answer);
      (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      break;
    }
    break;  // end of stream before a whole message, or an error
  }
  // The watch goes with the connection; returning G_SOURCE_REMOVE as well
  // would remove it twice.
  self.owner_.finish(&self);
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(std::string plugin_name, std::string identifier,
                                                    SecondStartHandler on_second_start) {
  return std::make_unique<SingleInstancePlugin>(std::move(plugin_name), std::move(identifier),
                                                std::move(on_second_start));
}

}  // namespace pelora::platform
