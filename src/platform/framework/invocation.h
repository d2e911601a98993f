#pragma once
// One page call of a command, as the command bridge hands it to a handler.

#include <memory>
#include <string>

#include "platform/framework/app_handle.h"
#include "platform/text/json.h"
#include "platform/framework/payload.h"
#include "platform/framework/result.h"

namespace pelora::platform {

// Where the calling page comes from, as the engine reports it (never taken
// from the payload).
struct CallerOrigin {
  enum class Kind { local, remote };
  Kind kind = Kind::remote;
  // The calling frame's full address; for local pages the asset-protocol URL.
  std::string url;
};

struct Caller {
  std::string window_label;
  std::string webview_label;
  CallerOrigin origin;
  bool main_frame = true;
};

// Success is a JSON value; an error is a text that reaches the page as the
// rejection value.
using CommandResult = Result<Json>;

// Delivers the one answer of a call to its page. Implementations are safe to
// use from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void respond(CommandResult result) = 0;
};

// Move-only: whoever holds it owns the duty to answer. The answer is given at
// most once; an invocation destroyed unanswered is answered by its responder
// with an error, so that no page promise is left pending forever.
class Invocation {
 public:
  Invocation(std::string command, Payload payload, Caller caller, AppHandle app,
             std::unique_ptr<Responder> responder)
      : command_(std::move(command)),
        payload_(std::move(payload)),
        caller_(std::move(caller)),
        app_(std::move(app)),
        responder_(std::move(responder)) {}
  Invocation(Invocation&&) noexcept = default;
  Invocation& operator=(Invocation&&) noexcept = default;
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;
  ~Invocation() = default;

  const std::string& command() const { return command_; }
  const Payload& payload() const { return payload_; }
  const Caller& caller() const { return caller_; }
  // The application, for as long as it exists: a command's task may outlive
  // it.
  const AppHandle& app() const { return app_; }
  bool answered() const { return responder_ == nullptr; }

  void release_payload() { payload_.release(); }

  void answer(CommandResult result) {
    if (auto r = std::move(responder_)) r->respond(std::move(result));
  }
  void resolve(Json value) { answer(CommandResult(std::move(value))); }
  void reject(std::string text) { answer(CommandResult(make_error(std::move(text)))); }

 private:
  std::string command_;
  Payload payload_;
  Caller caller_;
  AppHandle app_;
  std::unique_ptr<Responder> responder_;
};

}  // namespace pelora::platform
