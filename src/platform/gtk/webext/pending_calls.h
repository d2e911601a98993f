#pragma once
// The calls of one page that wait for their answers. Each keeps its
// callback, whose context is the window that called, so that an answer
// reaches that window or nobody.

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/weak_ref.h"

namespace pelora::platform::gtk {

struct PendingCall {
  GObjectPtr<JSCValue> callback;
  std::unique_ptr<WeakRef<WebKitFrame>> frame;
};

class PendingCalls {
 public:
  bridge::CallId add(PendingCall call);
  // Removes the call and hands it over, if it is still waiting.
  std::optional<PendingCall> take(const bridge::CallId& id);

 private:
  std::uint64_t next_serial_ = 0;
  std::unordered_map<std::uint64_t, PendingCall> calls_;
};

// This web process's nonce, drawn once.
std::uint64_t process_nonce();

}  // namespace pelora::platform::gtk
