#include "platform/text/text_case.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace pelora::platform {
namespace {

// GLib's tables come from the Unicode data independently of our generated
// one. GLib lower-cases letters only; the two kinds of symbol with a mapping
// of their own are checked against the Unicode data's values.
char32_t expected_lower_case(char32_t c) {
  if (c >= 0x2160 && c <= 0x216F) return c + 0x10;  // Roman numerals
  if (c >= 0x24B6 && c <= 0x24CF) return c + 0x1A;  // circled Latin letters
  return static_cast<char32_t>(g_unichar_tolower(c));
}

TEST(TextCase, EveryCharacterFoldsAsTheUnicodeDataSays) {
  std::vector<char32_t> differ;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (simple_lower_case(c) != expected_lower_case(c)) differ.push_back(c);
  }
  std::string listed;
  for (std::size_t i = 0; i < differ.size() && i < 20; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, " U+%04X", static_cast<unsigned>(differ[i]));
    listed += code;
  }
  EXPECT_TRUE(differ.empty()) << differ.size() << " characters differ:" << listed;
}

TEST(TextCase, TextIsFoldedCharacterByCharacter) {
  struct Case {
    std::string text;
    std::string lowered;
  };
  const Case cases[] = {
      {"", ""},
      {"BIOPAGO ÑANDÚ.LNK", "biopago ñandú.lnk"},
      {"Ärger ÉCOLE Øre ÞORN", "ärger école øre þorn"},
      // Full-width letters have full-width small letters, not ASCII ones.
      {"ＢＩＯＰＡＧＯ", "ｂｉｏｐａｇｏ"},
      // Simple mappings, one character for one: İ gives i, not i + U+0307.
      {"\u0130STANBUL", "istanbul"},
      {"\u212A\u212B", "k\u00E5"},  // Kelvin and Ångström signs
      {"\u1E9E", "\u00DF"},         // capital sharp s
      {"\u01C4\u01C5\u01C6", "\u01C6\u01C6\u01C6"},
      {"ΟΔΟΣ", "οδοσ"},  // no final-sigma rule
      {"\U00010400\U0001E900", "\U00010428\U0001E922"},
      {"\u2160\u24B7", "\u2170\u24D1"},  // Roman numeral one, circled B
      {"\u0410\u0401\u0531", "\u0430\u0451\u0561"},
      {"tab\tand 123_-.", "tab\tand 123_-."},
      // Invalid UTF-8 becomes U+FFFD per maximal invalid subpart.
      {"A\xFF"
       "B",
       "a\uFFFDb"},
      {"\xE2\x82", "\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xC0\xAF"
       "X",
       "\uFFFD\uFFFDx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lower_case_text(c.text), c.lowered) << c.text;
  }
}

}  // namespace
}  // namespace pelora::platform
