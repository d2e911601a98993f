/*
 * Exercises Json serialisation through text(): Json::string escapes what a JSON string needs and
 * replaces invalid UTF-8 with U+FFFD, and null, boolean and number print as JSON literals.
 */
#include "platform/text/json.h"

#include <gtest/gtest.h>

namespace pelora::platform {
namespace {

TEST(JsonString, EscapesWhatJsonRequires) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nfeed\r\t", R"("line\nfeed\r\t")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1f", R"("\u001f")"},
      {"Abriendo Pelora Cloud\u2026", "\"Abriendo Pelora Cloud\u2026\""},
      {"sep\u2028par\u2029", R"("sep\u2028par\u2029")"},
      {"\xF0\x9F\x92\x8A", "\"\xF0\x9F\x92\x8A\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Json::string(c.in).text(), c.out) << c.in;
}

TEST(JsonString, ReplacesInvalidUtf8SoThePageAlwaysGetsValidJson) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The UTF-8 bytes of U+FFFD. The cases show one replacement per rejected byte: overlong C0 AF
  // gives two, the encoded surrogate ED A0 80 three, F4 90 80 80 four, and a lone trailing lead
  // byte one.
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"\xFF", "\"" + fffd + "\""},
      {"a\xC3", "\"a" + fffd + "\""},                                 // truncated sequence
      {"\xC0\xAF", "\"" + fffd + fffd + "\""},                        // overlong
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},             // surrogate
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Json::string(c.in).text(), c.out);
}

TEST(JsonValue, ScalarsSerialise) {
  EXPECT_EQ(Json::null().text(), "null");
  EXPECT_EQ(Json::boolean(true).text(), "true");
  EXPECT_EQ(Json::number(-5LL).text(), "-5");
  // The largest 64-bit unsigned value prints in full, so number keeps unsigned values apart from
  // signed ones.
  EXPECT_EQ(Json::number(18446744073709551615ULL).text(), "18446744073709551615");
}

}  // namespace
}  // namespace pelora::platform
