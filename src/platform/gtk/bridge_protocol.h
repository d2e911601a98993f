#pragma once
// The wire between the web-process extension and the UI process. Both sides
// include this header so that names and message layouts cannot drift apart.

namespace pelora::platform::gtk::bridge {

// The native function the extension installs on the global object of every
// frame: __bridgePost(command, key, payload, callback) where payload is a
// string (JSON text) or a Uint8Array (raw bytes) and callback(ok, text) is
// called once with the answer, or never when the call is refused unheard.
inline constexpr char kNativePostFunction[] = "__bridgePost";

// The global through which the page API script learns the per-run key.
inline constexpr char kInvokeKeyGlobal[] = "__bridgeInvokeKey";

// Web process -> UI process: one call.
inline constexpr char kCallMessage[] = "bridge.call";
// (command, key, frame URI, is main frame, payload is bytes, payload). The
// page's texts travel as bytes so that none is cut short at a NUL.
inline constexpr char kCallFormat[] = "(ayaysbbay)";

// UI process -> web process: the answer, (ok, UTF-8 text as bytes). On
// success the text is the result's JSON; on failure the error text itself.
inline constexpr char kReplyMessage[] = "bridge.reply";
inline constexpr char kReplyFormat[] = "(bay)";

}  // namespace pelora::platform::gtk::bridge
