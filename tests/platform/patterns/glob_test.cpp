// Label globs: case-sensitive, character-wise wildcards, and malformed
// patterns refused at compile time.

#include "platform/patterns/glob.h"

#include <gtest/gtest.h>

namespace pelora::platform {
namespace {

TEST(GlobPattern, MatchesLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "MAIN", false},
      {"main", "main ", false},
      {"main", "mai", false},
      {"main", "mainx", false},
      {"main", "", false},
      {"", "", true},
      {"", "main", false},
      {"*", "", true},
      {"*", "seniat", true},
      {"win-*", "win-", true},
      {"win-*", "win-42", true},
      {"win-*", "Win-42", false},
      {"*-main", "a-b-main", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYc-", false},
      {"**", "anything", true},
      {"?", "m", true},
      {"?", "", false},
      {"?", "mm", false},
      {"?", "\xC3\xA1", true},  // one character, two bytes
      {"??", "\xC3\xA1", false},
      {"m?in", "main", true},
      {"[ms]ain", "main", true},
      {"[ms]ain", "sain", true},
      {"[ms]ain", "Main", false},
      {"[!ms]ain", "rain", true},
      {"[!ms]ain", "main", false},
      {"win[0-9]", "win7", true},
      {"win[0-9]", "winX", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "x", true},
      {"[a-]", "-", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"\\?x", "?x", true},
      {"[*]", "*", true},
      {"[*]", "a", false},
  };
  for (const Case& c : cases) {
    auto glob = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(glob.ok()) << c.pattern << ": " << glob.error();
    EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " vs \"" << c.label << "\"";
    EXPECT_EQ(glob->text(), c.pattern);
  }
}

// For the label "a\xC3", whose last character is cut short, '?' still matches the stray byte, but
// a literal á does not.
TEST(GlobPattern, InvalidUtf8InALabelMatchesOnlyWildcards) {
  auto any_one = GlobPattern::compile("a?");
  auto literal = GlobPattern::compile("a\xC3\xA1");
  ASSERT_TRUE(any_one.ok() && literal.ok());
  EXPECT_TRUE(any_one->matches("a\xC3"));
  EXPECT_FALSE(literal->matches("a\xC3"));
}

TEST(GlobPattern, RefusesMalformedPatterns) {
  struct Case {
    const char* pattern;
    const char* reason;
  };
  // Positions are byte offsets into the pattern. "[]" and "[!]" count as unclosed because a ']'
  // right after the opening is taken literally; a range running backwards, a trailing backslash
  // and invalid UTF-8 are refused too.
  const Case cases[] = {
      {"[main", "unclosed '[' at position 0"},
      {"main[", "unclosed '[' at position 4"},
      {"[]", "unclosed '[' at position 0"},
      {"[!]", "unclosed '[' at position 0"},
      {"a[z-a]", "reversed range in the set at position 1"},
      {"main\\", "'\\' at the end escapes nothing"},
      {"ma\xFFin", "not valid UTF-8 at byte 2"},
  };
  for (const Case& c : cases) {
    auto glob = GlobPattern::compile(c.pattern);
    ASSERT_FALSE(glob.ok()) << c.pattern;
    EXPECT_EQ(glob.error(), std::string("invalid glob pattern \"") + c.pattern + "\": " + c.reason);
  }
}

}  // namespace
}  // namespace pelora::platform
