// Splitting constructor strings and the compile errors of what the pattern
// compiler leaves out; the full comparison with the reference implementation
// is in url_pattern_reference_test.cpp.

#include "platform/patterns/url_pattern.h"

#include <gtest/gtest.h>

#include "platform/url/url.h"

namespace pelora::platform {
namespace {

// Shows an absent component as absent and an empty one as "", so a failure message can tell the
// two apart.
std::string show(const std::optional<std::string>& value) {
  return value ? "\"" + *value + "\"" : "absent";
}

TEST(UrlPatternString, SplitsComponentsAndGivesANamedHostTheEmptyPort) {
  struct Case {
    const char* text;
    // protocol, username, password, hostname, port, pathname, search, hash
    std::array<std::optional<std::string>, 8> expected;
  };
  const std::optional<std::string> absent;
  // A named host gets the port "" rather than absent; a pattern with no path leaves the pathname
  // absent, but with "#x" the pathname becomes "/" and the search ""; "u:p@h" is expected as the
  // username "u:p" with no password.
  const Case cases[] = {
      {"https://peloracloud.com/*",
       {"https", absent, absent, "peloracloud.com", "", "/*", absent, absent}},
      {"https://peloracloud.com",
       {"https", absent, absent, "peloracloud.com", "", absent, absent, absent}},
      {"https://peloracloud.com:8443",
       {"https", absent, absent, "peloracloud.com", "8443", absent, absent, absent}},
      {"https://peloracloud.com#x", {"https", absent, absent, "peloracloud.com", "", "/", "", "x"}},
      {"https://u:p@h/a?b#c", {"https", "u:p", absent, "h", "", "/a", "b", "c"}},
      {"https://u@h/", {"https", "u", absent, "h", "", "/", absent, absent}},
      // Not special: no authority without "//"; skipping the host names it empty.
      {"data:/plain", {"data", absent, absent, "", "", "/plain", absent, absent}},
  };
  for (const Case& c : cases) {
    auto init = parse_url_pattern_string(c.text);
    ASSERT_TRUE(init.ok()) << c.text << ": " << init.error();
    // The expected array is indexed by each component's enum value, so its order must match the
    // numbering of UrlComponent.
    for (UrlComponent component : all_url_components) {
      EXPECT_EQ(show((*init)[component]), show(c.expected[static_cast<size_t>(component)]))
          << c.text << " " << component_name(component);
    }
  }
}

TEST(UrlPatternCompile, DescribesWhatItLeavesOut) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each error names the component and its pattern, and counts the position within that
  // component's pattern, e.g. the '?' in "/:id?" is at 4.
  const Case cases[] = {
      {"https://h/(\\d+)",
       "invalid pathname pattern \"/(\\d+)\": the regular expression group \"(\\d+)\" at position "
       "1 "
       "is not supported"},
      {"https://h/:id?",
       "invalid pathname pattern \"/:id?\": the modifier '?' at position 4 is not supported"},
      {"https://h/*+",
       "invalid pathname pattern \"/*+\": the modifier '+' at position 2 is not supported"},
      {"https://h/a/./b",
       "invalid pathname pattern \"/a/./b\": dot segments (\".\", \"..\") are not supported in "
       "path patterns"},
      {"https://h/:id/:id",
       "invalid pathname pattern \"/:id/:id\": the group name \"id\" is used twice"},
      {"https://h/a+b",
       "invalid pathname pattern \"/a+b\": unexpected a modifier at position 2, expected the end "
       "of the pattern"},
  };
  for (const Case& c : cases) {
    auto init = parse_url_pattern_string(c.text);
    ASSERT_TRUE(init.ok()) << c.text;
    auto pattern = UrlPattern::compile(*init);
    ASSERT_FALSE(pattern.ok()) << c.text;
    EXPECT_EQ(pattern.error(), c.error);
  }
}

TEST(UrlPatternString, RefusesRelativeAndNonAsciiPatterns) {
  // ":text" reads as a named group, so this names no protocol either.
  EXPECT_FALSE(parse_url_pattern_string("data:text/plain").ok());
  // A pattern with no protocol is refused because there is no base URL to resolve it against.
  auto relative = parse_url_pattern_string("/app/*");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error(),
            "invalid URL pattern \"/app/*\": it names no protocol, and a relative pattern has no "
            "base URL here");
  auto accented = parse_url_pattern_string("https://h/\xC3\xA1");
  ASSERT_FALSE(accented.ok());
  EXPECT_EQ(
      accented.error(),
      "invalid URL pattern \"https://h/\xC3\xA1\": non-ASCII text (byte 10) is not supported");
}

// Compiling an empty init makes every component "*", which must then match any parsed URL,
// including one with no host such as about:blank.
TEST(UrlPatternCompile, AbsentComponentsAreUnrestricted) {
  auto pattern = UrlPattern::compile(UrlPatternInit{});
  ASSERT_TRUE(pattern.ok());
  for (UrlComponent c : all_url_components) EXPECT_EQ(pattern->pattern(c), "*");
  for (const char* text :
       {"https://a.example/x?y#z", "app://localhost/index.html", "about:blank"}) {
    const auto url = parse_url(text);
    // ASSERT guards the dereference of the parsed URL below.
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(pattern->matches(*url)) << text;
  }
}

}  // namespace
}  // namespace pelora::platform
