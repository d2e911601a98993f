#pragma once
// Which kind of failure a libcurl result is, for describe_failure
// (platform/http/failure_text.h).

#include <curl/curl.h>

#include <string_view>

namespace pelora::platform::curl {

struct TransferFacts {
  // Whether a connection to the server had been made when it failed.
  bool connected = false;
  // Whether the head of an answer had begun (a status line was read).
  bool status_read = false;
};

// One of "Dns Failed", "Connection Failed", "Too Many Redirects", "Bad Status",
// "Bad Header", "Network Error", "Bad URL", "Unknown Scheme".
std::string_view failure_kind(CURLcode code, const TransferFacts& facts);

}  // namespace pelora::platform::curl
