#pragma once
// How a failed request is described: "<url>: <kind>: <detail>[: <cause>]".

#include <curl/curl.h>

#include <string>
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

// The cause is left out when empty.
std::string describe_failure(std::string_view url, std::string_view kind, std::string_view detail,
                             std::string_view cause = {});

}  // namespace pelora::platform::curl
