#pragma once
// The wire between the web-process extension and the UI process. Both sides
// include this header so that names and message layouts cannot drift apart.

#include <fcntl.h>

#include <cstddef>
#include <cstdint>

namespace pelora::platform::gtk::bridge {

// The native function the extension installs on the global object of every
// document: __bridgePost(command, key, payload, callback[, text]) where
// payload is a string (JSON text) or a Uint8Array (raw bytes, or JSON text in
// UTF-8 when `text` is true) and callback(ok, text) is called once with the
// answer, or never when the call is refused unheard.
inline constexpr char kNativePostFunction[] = "__bridgePost";

// The global through which the page API script learns the per-run key.
inline constexpr char kInvokeKeyGlobal[] = "__bridgeInvokeKey";

// Names one call: the web process's random nonce, so that an answer meant
// for a process the view has since left is never taken for another call,
// and that process's serial number of the call.
struct CallId {
  std::uint64_t process = 0;
  std::uint64_t serial = 0;
};

// Web process -> UI process: one call. (call id, command, key, the calling
// document's URL, its origin, is main frame, payload is bytes, what is wrong
// with the call (a CallFault), payload, size of the payload in shared
// memory). The page's texts travel as bytes so that none is cut short at a
// NUL. A call marked too large carries neither command nor payload; one
// whose payload is marked carries no payload.
inline constexpr char kCallMessage[] = "bridge.call";
inline constexpr char kCallFormat[] = "((tt)ayayayaybbyayt)";

// What the web process found wrong with a call, for the UI process to answer
// once the key is known to be right.
enum class CallFault : std::uint8_t {
  none = 0,
  too_large = 1,
  // The payload was neither text nor bytes: the page API hands over
  // arguments that JSON cannot write as they are.
  function_payload = 2,
  object_payload = 3,
  other_payload = 4,
};

// A payload this large does not travel inside the message, where the engine
// would copy it several times on its way: it is written once into a memory
// file, followed by kPayloadMemoryPadding zero bytes and sealed against any
// change, and the file goes with the message (its only descriptor) while the
// message's payload is left empty. The UI process reads it in place.
inline constexpr std::size_t kSharedPayloadFrom = std::size_t{64} << 10;
inline constexpr int kSharedPayloadSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// Every message goes one way: neither process waits on a reply or holds a
// message past its handler, and a held call keeps nothing in either.

// UI process -> web process, the answer of a taken call: (call id, ok, UTF-8
// text as bytes). On success the text is the result's JSON; on failure the
// error text itself.
inline constexpr char kAnswerMessage[] = "bridge.answer";
inline constexpr char kAnswerFormat[] = "((tt)bay)";

// UI process -> web process, for a call refused unheard (a wrong key):
// (call id). The page is never answered, but its process lets go of the
// call's callback.
inline constexpr char kForgetMessage[] = "bridge.forget";
inline constexpr char kForgetFormat[] = "((tt))";

// A call whose command and payload together exceed this many bytes (or
// UTF-16 code units of text) is refused before it crosses: the largest
// valid call, a 512 KiB ticket as a JSON array, is about 1.9 MB.
inline constexpr std::size_t kMaxCallSize = std::size_t{8} << 20;

// How the engine writes an opaque origin (sandboxed documents, data: URLs).
inline constexpr char kOpaqueOrigin[] = "null";

}  // namespace pelora::platform::gtk::bridge
