// Semantic version texts: what parses, into what, and why the rest fails.

#include "platform/text/semver.h"

#include <gtest/gtest.h>

namespace pelora::platform {
namespace {

// Each case must parse to major, minor, patch, pre-release and build identifiers and print back to
// the same text, so parsing and to_string round-trip. Hyphens inside identifiers are allowed,
// major reaches 2^64-1, and build metadata "001" keeps its leading zeros.
TEST(SemanticVersion, ParsesValidTexts) {
  struct Case {
    const char* text;
    SemanticVersion expected;
  };
  const Case cases[] = {
      {"1.6.1", {1, 6, 1, {}, {}}},
      {"0.0.0", {0, 0, 0, {}, {}}},
      {"10.20.30", {10, 20, 30, {}, {}}},
      {"18446744073709551615.0.1", {18446744073709551615ull, 0, 1, {}, {}}},
      {"1.0.0-alpha", {1, 0, 0, {"alpha"}, {}}},
      {"1.0.0-alpha.1.0", {1, 0, 0, {"alpha", "1", "0"}, {}}},
      {"1.0.0-0A.is.legal", {1, 0, 0, {"0A", "is", "legal"}, {}}},
      {"1.0.0-x-y--z", {1, 0, 0, {"x-y--z"}, {}}},
      {"1.0.0+build.001", {1, 0, 0, {}, {"build", "001"}}},
      {"1.0.0-rc.1+exp.sha.5114f85", {1, 0, 0, {"rc", "1"}, {"exp", "sha", "5114f85"}}},
      {"1.0.0+-", {1, 0, 0, {}, {"-"}}},
  };
  for (const Case& c : cases) {
    const auto version = parse_semantic_version(c.text);
    ASSERT_TRUE(version.ok()) << c.text << ": " << version.error();
    EXPECT_EQ(*version, c.expected) << c.text;
    EXPECT_EQ(to_string(*version), c.text);
  }
}

// Every error reads "invalid semantic version "<text>": " followed by a reason and a zero-based
// position. "1.6" ends at position 3, its length, while "1.6-1" finds '-' there; in "1.6.1-a..b"
// position 8 is the second dot, where the empty identifier starts. A leading blank or 'v' is
// reported as a missing major number, and one past 2^64-1 is an overflow at the number's start.
TEST(SemanticVersion, RefusesMalformedTextsSayingWhy) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"", "missing major version number at position 0"},
      {"1.6", "unexpected end, expected '.' after the minor version at position 3"},
      {"1.6.", "missing patch version number at position 4"},
      {"1..1", "missing minor version number at position 2"},
      {"1.6.1-", "empty pre-release identifier at position 6"},
      {"1.6.1+", "empty build metadata identifier at position 6"},
      {"1.6.1-a..b", "empty pre-release identifier at position 8"},
      {"1.6.1+a.", "empty build metadata identifier at position 8"},
      {"1.6.1-+b", "empty pre-release identifier at position 6"},
      {"01.6.1", "major version has a leading zero at position 0"},
      {"1.06.1", "minor version has a leading zero at position 2"},
      {"1.6.01", "patch version has a leading zero at position 4"},
      {"1.6.1-01", "numeric pre-release identifier has a leading zero at position 6"},
      {"18446744073709551616.0.0", "major version does not fit in 64 bits at position 0"},
      {"1.6.1.0", "unexpected character '.' at position 5"},
      {"1.6.1 ", "unexpected character ' ' at position 5"},
      {" 1.6.1", "missing major version number at position 0"},
      {"v1.6.1", "missing major version number at position 0"},
      {"1.6.1-a_b", "unexpected character '_' at position 7"},
      {"1.6.1+b+c", "unexpected character '+' at position 7"},
      {"1.6-1", "expected '.' after the minor version, found '-' at position 3"},
  };
  for (const Case& c : cases) {
    const auto version = parse_semantic_version(c.text);
    ASSERT_FALSE(version.ok()) << c.text;
    EXPECT_EQ(version.error(),
              std::string("invalid semantic version \"") + c.text + "\": " + c.reason);
  }
}

}  // namespace
}  // namespace pelora::platform
