#pragma once
// The running start's end of the hand-over: a listening Unix stream socket
// served from the default GLib main context. Every connection is bounded: it
// is dropped after a short deadline or when it announces more data than a
// command line can be, and a full descriptor table pauses accepting instead
// of waking the loop again and again.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "platform/framework/app.h"
#include "platform/posix/main_loop_source.h"
#include "platform/posix/unique_fd.h"

namespace pelora::platform::posix {

struct HandOverLimits {
  // Far above any command line the system lets a program start with.
  std::size_t max_message_size = std::size_t{1} << 20;
  // From the accepted connection to its whole message; a later start writes
  // everything at once.
  std::chrono::milliseconds connection_deadline{2000};
  // How long accepting rests when no descriptor is left for a connection.
  std::chrono::milliseconds accept_pause{100};
};

// One message of a later start: its kind and data, and the foreground
// permission sent ahead of it. Called on the main thread; the sender hears
// back once this returns.
using HandOverReceiver = std::function<void(std::uint64_t kind, std::string data,
                                            std::optional<ForegroundPermission> permission)>;

class HandOverEndpoint {
 public:
  // `listener` is bound, listening and non-blocking. Only connections of this
  // process's own user are served.
  HandOverEndpoint(UniqueFd listener, HandOverReceiver receiver, HandOverLimits limits = {});
  ~HandOverEndpoint();
  HandOverEndpoint(const HandOverEndpoint&) = delete;
  HandOverEndpoint& operator=(const HandOverEndpoint&) = delete;

 private:
  class Connection;

  static gboolean on_acceptable(gint fd, GIOCondition condition, gpointer data);
  static gboolean on_accept_pause_over(gpointer data);
  void watch_listener();
  void accept_pending();
  // `connection` is gone afterwards.
  void finish(const Connection* connection);

  UniqueFd listener_;
  HandOverReceiver receiver_;
  HandOverLimits limits_;
  MainLoopSource listener_watch_;
  MainLoopSource accept_pause_;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace pelora::platform::posix
