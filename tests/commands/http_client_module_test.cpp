// The HTTPS client is mapped into the process by its first request, not at
// start: a shell that never downloads never loads libcurl and its libraries.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../support/own_process.h"
#include "platform/http_client.h"

namespace {

bool mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(name) != std::string::npos;
}

TEST(HttpClientModule, LibcurlIsMappedOnlyOnceARequestIsMade) {
  // What is mapped stays mapped: only a process that has made no request
  // yet can tell.
  PELORA_RUN_IN_OWN_PROCESS();
  EXPECT_FALSE(mapped("libcurl")) << "libcurl is mapped before any request";
  EXPECT_FALSE(mapped("libpelora_http_client"));

  // Nothing listens on port 9 of loopback: the request fails, after loading.
  auto response = pelora::platform::http_get("https://localhost:9/setup.exe");
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().rfind("https://localhost:9/setup.exe: Connection Failed: ", 0), 0u)
      << response.error();
  EXPECT_TRUE(mapped("libpelora_http_client"));
  EXPECT_TRUE(mapped("libcurl"));
}

}  // namespace
