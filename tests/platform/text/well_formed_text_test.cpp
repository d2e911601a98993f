// Page strings crossing into UTF-8: a lone surrogate becomes U+FFFD in its
// place and never shortens the text.

#include "platform/text/well_formed_text.h"

#include <gtest/gtest.h>

namespace pelora::platform {
namespace {

TEST(JsonStringText, DecodesEscapesAndKeepsLoneSurrogatesInPlace) {
  const struct {
    std::string_view literal;
    std::string_view text;
  } cases[] = {
      {R"("app_version\udc00")", "app_version\xEF\xBF\xBD"},
      {R"("\ud800x")", "\xEF\xBF\xBDx"},
      {R"("a\ud800\ud800b")",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {R"("\udc00\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\ud83d\ude00 \uD83D\uDE00")", "\xF0\x9F\x98\x80 \xF0\x9F\x98\x80"},
      {R"("\ud83d\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {R"("a\u0000b")", std::string_view("a\0b", 3)},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"\"a\xC3\xB1o \xF0\x9F\x98\x80\"", "a\xC3\xB1o \xF0\x9F\x98\x80"},
      {R"("\u00f1\u2028")", "\xC3\xB1\xE2\x80\xA8"},
      {R"("")", ""},
  };
  for (const auto& c : cases) {
    const auto text = json_string_text(c.literal);
    ASSERT_TRUE(text) << c.literal;
    EXPECT_EQ(*text, c.text) << c.literal;
  }
}

TEST(JsonStringText, RefusesWhatIsNoStringLiteral) {
  for (std::string_view bad :
       {"", "\"", "abc", "\"abc", "abc\"", R"("\x")", R"("\u12")", R"("\u12g4")", R"("a"b")",
        "\"\n\"", "\"\\\"", "\"\xFF\"", "\"\xED\xA0\x80\""}) {
    EXPECT_FALSE(json_string_text(bad)) << bad;
  }
}

// Counts UTF-16 code units of UTF-8 text: ñ is one unit for two bytes, U+2028 and U+FFFD one each,
// and a four-byte character two, so the last case is 2 + 1 = 3.
TEST(Utf16Length, CountsCodeUnits) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("app_version"), 11u);
  EXPECT_EQ(utf16_length("a\xC3\xB1o"), 3u);
  EXPECT_EQ(utf16_length("\xE2\x80\xA8\xEF\xBF\xBD"), 2u);
  EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80x"), 3u);
}

}  // namespace
}  // namespace pelora::platform
