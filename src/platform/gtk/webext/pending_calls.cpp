/*
 * Gives each waiting call an id made of this process's nonce and a serial that only grows, and
 * hands the call back at most once, on the first take of that id.
 */
#include "platform/gtk/webext/pending_calls.h"

namespace pelora::platform::gtk {

std::uint64_t process_nonce() {
  // Two 32-bit draws fill the high and low halves; the static is drawn on the first call and the
  // same value is returned for the rest of the process.
  static const std::uint64_t nonce =
      (static_cast<std::uint64_t>(g_random_int()) << 32) | g_random_int();
  return nonce;
}

bridge::CallId PendingCalls::add(PendingCall call) {
  const std::uint64_t serial = ++next_serial_;
  calls_.emplace(serial, std::move(call));
  return {process_nonce(), serial};
}

std::optional<PendingCall> PendingCalls::take(const bridge::CallId& id) {
  // An id carrying another process's nonce matches no call here, even when its serial does.
  if (id.process != process_nonce()) return std::nullopt;
  auto found = calls_.find(id.serial);
  if (found == calls_.end()) return std::nullopt;
  PendingCall call = std::move(found->second);
  calls_.erase(found);
  return call;
}

}  // namespace pelora::platform::gtk
