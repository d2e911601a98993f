// Single instance on POSIX systems: an flock'd lock file, which the kernel
// releases when its holder dies, and a Unix stream socket as the hand-over
// endpoint, both in a folder that only the user can enter. The lock holder
// owns the endpoint, so an endpoint file left by a crashed instance is simply
// replaced by the next one.

#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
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
#include <thread>

#include "platform/posix/hand_over_endpoint.h"
#include "platform/posix/hand_over_frames.h"
#include "platform/posix/os_error.h"
#include "platform/posix/single_instance_folder.h"
#include "platform/posix/unique_fd.h"

namespace pelora::platform {
namespace {

using namespace std::chrono_literals;
using posix::UniqueFd;

constexpr int find_attempts = 40;
constexpr auto find_pause = 25ms;
constexpr auto answer_timeout = 10s;

// The failure of the system call that just set errno, for `what` on `path`.
Error os_failure(std::string_view what, std::string_view path = {}) {
  const int code = errno;
  std::string text(what);
  if (!path.empty()) text.append(" ").append(path);
  return make_error(text + ": " + posix::os_error_text(code));
}

struct Names {
  std::string folder;
  std::string lock_path;
  std::string endpoint_name;
  std::string endpoint_path;
};

Result<Names> names_for(std::string_view identifier) {
  if (identifier.empty() || identifier.find('/') != std::string_view::npos) {
    return make_error("invalid application identifier for the single-instance lock");
  }
  const std::string id(identifier);
  auto folder = posix::single_instance_folder();
  if (!folder) return std::move(folder).take_error();
  std::string endpoint_name = id + "-sic." + id + "-siw";
  return Names{*folder, *folder + "/" + id + "-sim", endpoint_name, *folder + "/" + endpoint_name};
}

// The endpoint's socket address. It holds barely more than a hundred bytes,
// which a folder deep in a home folder may use up; the address then reaches
// the folder through a descriptor of it, held while the address is in use.
class EndpointAddress {
 public:
  static Result<EndpointAddress> of(const Names& names) {
    EndpointAddress address;
    std::string path = names.endpoint_path;
    if (path.size() >= sizeof address.address_.sun_path) {
      address.folder_.reset(::open(names.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!address.folder_) return os_failure("cannot open", names.folder);
      path = "/proc/self/fd/" + std::to_string(address.folder_.get()) + "/" + names.endpoint_name;
      if (path.size() >= sizeof address.address_.sun_path) {
        return make_error("application identifier too long for the single-instance endpoint");
      }
    }
    address.address_.sun_family = AF_UNIX;
    std::memcpy(address.address_.sun_path, path.c_str(), path.size() + 1);
    return address;
  }

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }

 private:
  UniqueFd folder_;
  sockaddr_un address_{};
};

// The lock, or nothing when another start holds it.
Result<std::optional<UniqueFd>> try_lock(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return os_failure("cannot open", path);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return std::optional<UniqueFd>(std::move(fd));
  if (errno == EWOULDBLOCK) return std::optional<UniqueFd>();
  return os_failure("cannot lock", path);
}

Result<UniqueFd> listen_at(const Names& names) {
  const std::string& path = names.endpoint_path;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return os_failure("cannot create the hand-over socket");
  // Only the lock holder gets here, so whatever is at the path was left by an
  // instance that has ended.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return os_failure("cannot remove", path);
  }
  auto address = EndpointAddress::of(names);
  if (!address) return std::move(address).take_error();
  if (::bind(fd.get(), address->get(), address->size()) != 0) {
    return os_failure("cannot bind", path);
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) {
    return os_failure("cannot listen on", path);
  }
  return fd;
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

// What a later start sends: the permission to come to the foreground that the
// desktop gave it, if any, then the hand-over message.
std::string hand_over_stream() {
  std::string out;
  if (auto permission = posix::foreground_permission_from_environment()) {
    out = posix::encode_frame(posix::foreground_permission_kind,
                              posix::encode_foreground_permission(*permission));
  }
  out += posix::encode_frame(hand_over_kind,
                             encode_hand_over(working_directory(), own_command_line()));
  return out;
}

// A later start: find the running instance's endpoint and hand over. Whether
// it arrives does not change what this process does next.
void hand_over(const Names& names) {
  const auto address = EndpointAddress::of(names);
  if (!address) return;
  UniqueFd fd;
  for (int attempt = 0; attempt < find_attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(find_pause);
    UniqueFd candidate(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (candidate && ::connect(candidate.get(), address->get(), address->size()) == 0) {
      fd = std::move(candidate);
      break;
    }
  }
  if (!fd) return;
  if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK) != 0) return;

  const auto deadline = Clock::now() + answer_timeout;
  const std::string out = hand_over_stream();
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
      hand_over(*names);
      std::fflush(nullptr);
      std::exit(0);
    }
    auto listener = listen_at(*names);
    if (!listener) return std::move(listener).take_error();

    app_ = &app;
    lock_ = std::move(**lock);
    endpoint_path_ = names->endpoint_path;
    endpoint_.emplace(std::move(*listener), [this](std::uint64_t kind, std::string data,
                                                   std::optional<ForegroundPermission> permission) {
      deliver(kind, data, std::move(permission));
    });
    return success();
  }

  void shutdown() override {
    if (endpoint_) {
      endpoint_.reset();
      // Removed while the lock is still held, so it cannot be a successor's.
      ::unlink(endpoint_path_.c_str());
    }
    lock_.reset();
  }

 private:
  void deliver(std::uint64_t kind, std::string_view data,
               std::optional<ForegroundPermission> permission) {
    auto hand_over = decode_hand_over(kind, data);
    if (!hand_over || !handler_ || app_ == nullptr) return;
    // The consent holds for what the handler does, and no longer.
    const bool permitted = permission.has_value();
    if (permitted) app_->allow_foreground(std::move(permission));
    handler_(*app_, std::move(hand_over->args), std::move(hand_over->working_directory));
    if (permitted) app_->allow_foreground(std::nullopt);
  }

  std::string name_;
  std::string identifier_;
  SecondStartHandler handler_;
  App* app_ = nullptr;
  UniqueFd lock_;
  std::string endpoint_path_;
  std::optional<posix::HandOverEndpoint> endpoint_;
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(std::string plugin_name, std::string identifier,
                                                    SecondStartHandler on_second_start) {
  return std::make_unique<SingleInstancePlugin>(std::move(plugin_name), std::move(identifier),
                                                std::move(on_second_start));
}

}  // namespace pelora::platform
