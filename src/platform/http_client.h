#pragma once
// An HTTPS client for one GET at a time. Each call builds a client of its own
// (no connection, cookie or TLS state is shared), uses no proxy whatever the
// environment says, and checks server certificates against the system's
// trust store. Only https addresses are fetched, redirects included.
//
//   auto response = http_get(url, {.total_timeout = std::chrono::seconds(180)});
//   if (!response) return response.error();   // "<url>: Connection Failed: ..."
//   std::array<std::byte, 8192> piece;
//   while (auto n = (*response)->read(piece)) { if (!*n) break; ... }

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/framework/result.h"

namespace pelora::platform {

struct HttpGetOptions {
  std::chrono::milliseconds connect_timeout{30000};
  // Bounds the whole exchange from the request's start: connecting, the
  // request, every answer's head and every read of the body, redirects
  // included. Once it has passed, the next network read fails.
  std::chrono::milliseconds total_timeout{180000};
  // Redirects (301, 302, 303, 307, 308 with a Location) followed in a row;
  // one more fails the request with "Too Many Redirects".
  int max_redirects = 4;
};

// The answer whose head has arrived; the body is read on demand.
class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  virtual int status() const = 0;
  // The address that gave this answer, after redirects.
  virtual const std::string& url() const = 0;
  // The next bytes of the body into `buffer`; 0 at its end. A body whose
  // content coding is exactly "gzip" or "x-gzip" arrives decoded. A body that
  // ends before its announced length, a stalled or reset connection, the
  // time-out and damaged gzip data are errors, with the client's text.
  virtual Result<std::size_t> read(std::span<std::byte> buffer) = 0;
};

// Sends one GET with "Accept: */*" and "Accept-Encoding: gzip" and waits for
// the head of the final answer. Fails when no answer arrives or its status is
// 400 or more. Failure texts:
//   "<url>: status code <n>" and, after redirects, " (redirected from <first url>)"
//   "<url>: <kind>: <detail>[: <system cause>]", the kind being one of
//   "Dns Failed", "Connection Failed", "Too Many Redirects", "Bad Status",
//   "Bad Header", "Network Error", "Bad URL", "Unknown Scheme".
Result<std::unique_ptr<HttpResponse>> http_get(std::string_view url,
                                               const HttpGetOptions& options = {});

}  // namespace pelora::platform
