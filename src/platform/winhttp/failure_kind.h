#pragma once
// What a WinHTTP error code means for describe_failure
// (platform/http/failure_text.h): its kind and its text.

#include <cstdint>
#include <string>
#include <string_view>

namespace pelora::platform::winhttp {

// Where the request was when the call failed.
enum class Stage {
  // Connecting, the TLS handshake and sending the request.
  sending,
  // Waiting for the head of the answer.
  receiving,
};

// One of "Dns Failed", "Connection Failed", "Bad Status", "Bad Header",
// "Network Error", "Bad URL", "Unknown Scheme".
std::string_view failure_kind(std::uint32_t code, Stage stage);

// WinHTTP's own message for the code where the system has one, then
// " (os error <code>)".
std::string error_text(std::uint32_t code);

}  // namespace pelora::platform::winhttp
