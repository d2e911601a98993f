/*
 * Pins the address prefix that updates must start with, the exact shapes validate_update_url
 * accepts and refuses, and how install_update reports bad arguments compared with a refused
 * address. An accepted address is the prefix followed by one file name ending in lower-case .exe,
 * 36 to 112 bytes in total. A different host, scheme, port, letter case, path depth, escape,
 * query, fragment, double dot, stray character or surrounding space is refused.
 */
#include "commands/update/install_update.h"

#include <gtest/gtest.h>

#include <string>

#include "../../support/call_command.h"
#include "config/endpoints.h"
#include "platform/text/json.h"

namespace pelora::commands {
namespace {

using platform::CommandResult;
using platform::Payload;

// Built from the configured origin, so the tests follow it. The next test pins both its text and
// its 32-byte length.
const std::string kPrefix = std::string(config::vendor_origin) + "/desktop/";

TEST(UpdateUrlPrefix, IsTheBareVendorOriginsDownloadPath) {
  EXPECT_EQ(kPrefix, "https://peloracloud.com/desktop/");
  EXPECT_EQ(kPrefix.size(), 32u);
}

TEST(ValidateUpdateUrl, AcceptsOnePlainInstallerNameUnderThePrefix) {
  const std::string accepted[] = {
      kPrefix + "setup-1.7.0.exe",
      kPrefix + "a.b.c.exe",
      kPrefix + "Pelora_Setup-2.exe",
      kPrefix + ".exe",                         // 36 bytes, the shortest
      kPrefix + std::string(76, 'a') + ".exe",  // 112 bytes, the longest
  };
  // The bounds follow from the 32-byte prefix: adding .exe gives 36, and 76 more name bytes give
  // the 112-byte maximum. One more byte is refused in the next test.
  for (const std::string& url : accepted) EXPECT_TRUE(validate_update_url(url)) << url;
}

TEST(ValidateUpdateUrl, RefusesEverythingElse) {
  const std::string refused[] = {
      kPrefix + "setup.EXE",
      kPrefix + "setup.Exe",
      kPrefix + "setup.exe.zip",
      kPrefix + "setup.exe?v=2",
      kPrefix + "setup.exe#top",
      kPrefix + "%2e%2e.exe",
      kPrefix + "set%20up.exe",
      kPrefix + "sub/setup.exe",
      kPrefix + "set up.exe",
      kPrefix + "a..exe",
      kPrefix + "setup..1.exe",
      kPrefix + "..exe",
      kPrefix + "set\\up.exe",
      kPrefix + "instalación.exe",
      kPrefix + "a:b.exe",
      kPrefix + "a+b.exe",
      kPrefix + std::string(77, 'a') + ".exe",  // 113 bytes
      kPrefix,
      kPrefix + "exe",
      "https://www.peloracloud.com/desktop/setup.exe",
      "http://peloracloud.com/desktop/setup.exe",
      "https://PELORACLOUD.COM/desktop/setup.exe",
      "https://peloracloud.com:443/desktop/setup.exe",
      "https://peloracloud.com/Desktop/setup.exe",
      "https://peloracloud.com/desktop",
      " " + kPrefix + "setup.exe",
      kPrefix + "setup.exe ",
      "",
      std::string("https://peloracloud.com/desktop/a\0b.exe", 39),
  };
  // The last refused entry is built with an explicit length of 39, so the embedded NUL stays
  // inside the string instead of ending it.
  for (const std::string& url : refused) EXPECT_FALSE(validate_update_url(url)) << url;
}

// Runs the command through the shared test harness with a JSON payload and a 30-second limit.
CommandResult call_install_update(std::string payload_json) {
  return testing_support::call_command(install_update, "install_update",
                                       Payload{Payload::Kind::json, std::move(payload_json)},
                                       std::chrono::seconds(30));
}

TEST(InstallUpdate, ArgumentErrorsComeFirstThenTheOneRefusal) {
  struct Row {
    std::string payload;
    std::string error;
  };
  const Row rows[] = {
      {"{}",
       "invalid args `url` for command `install_update`: command install_update missing "
       "required key url"},
      {R"({"url": "https://www.peloracloud.com/desktop/setup.exe"})",
       "Dirección de actualización no permitida."},
      {R"({"url": "https://peloracloud.com/desktop/setup.EXE", "extra": 1})",
       "Dirección de actualización no permitida."},
  };
  // A missing url fails during argument parsing with the framework's message. A string that fails
  // validation yields the single Spanish refusal, and an unknown extra key does not change that.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    const CommandResult result = call_install_update(row.payload);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), row.error);
  }
  const CommandResult not_text = call_install_update(R"({"url": 7})");
  ASSERT_FALSE(not_text.ok());
  // A non-string url also fails in argument parsing; only the message prefix is fixed, since the
  // rest comes from the parser.
  EXPECT_EQ(not_text.error().rfind("invalid args `url` for command `install_update`: ", 0), 0u);
}

}  // namespace
}  // namespace pelora::commands
