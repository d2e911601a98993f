// Where a redirect leads, read as a browser reads its Location field.

#include "platform/winhttp/location.h"

#include <gtest/gtest.h>

namespace pelora::platform::winhttp {
namespace {

TEST(ResolveLocation, ReadsTheFieldAgainstTheAddressThatAnswered) {
  // Each row resolves against this base, which has a non-default port, a two-level folder, a query
  // and a fragment; "x.exe" replaces only the last segment, giving /desktop/a/x.exe.
  const std::string base = "https://host.test:8443/desktop/a/setup.exe?v=1#top";
  struct Row {
    std::string location;
    std::string expected;
  };
  // Scheme and host come out lowercased and http's port 80 is dropped; "?v=2" and an empty field
  // both drop the base's #top, while "#end" keeps ?v=1.
  const Row rows[] = {
      {"https://other.test/x.exe", "https://other.test/x.exe"},
      {"HTTP://Other.Test:80/x.exe", "http://other.test/x.exe"},
      {"//mirror.test/x.exe", "https://mirror.test/x.exe"},
      {"/files/x.exe", "https://host.test:8443/files/x.exe"},
      {"x.exe", "https://host.test:8443/desktop/a/x.exe"},
      {"../b/./x.exe", "https://host.test:8443/desktop/b/x.exe"},
      {"?v=2", "https://host.test:8443/desktop/a/setup.exe?v=2"},
      {"#end", "https://host.test:8443/desktop/a/setup.exe?v=1#end"},
      {"", "https://host.test:8443/desktop/a/setup.exe?v=1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.location);
    const auto resolved = resolve_location(base, row.location);
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    EXPECT_EQ(*resolved, row.expected);
  }
}

TEST(ResolveLocation, RefusesWhatIsNoAddress) {
  // An unclosed IPv6 bracket and port 99999, above 65535, must both fail.
  EXPECT_FALSE(resolve_location("https://host.test/a", "https://[bad/x").ok());
  EXPECT_FALSE(resolve_location("https://host.test/a", "https://host:99999/x").ok());
}

}  // namespace
}  // namespace pelora::platform::winhttp
