#include "platform/win32/os_error.h"

#include <gtest/gtest.h>

#include "system_text.h"

namespace pelora::platform::win32 {
namespace {

TEST(OsErrorText, IsTheSystemsMessageWithoutLineBreakThenTheCode) {
  // Wine has no text for every Winsock code (10060, for one); these it has.
  for (const DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED},
                           DWORD{WSAECONNREFUSED}, DWORD{WSAECONNRESET}}) {
    const std::string text = os_error_text(code);
    EXPECT_EQ(text, win32_testing::system_text(code));
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_GT(text.size(), suffix.size());
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace pelora::platform::win32
