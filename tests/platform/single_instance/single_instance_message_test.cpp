/*
 * Checks the hand-over message that a second start sends to the running instance: encode_hand_over
 * joins the working directory and the arguments with NUL bytes, decode_hand_over splits them again
 * for the two accepted kinds, and utf8_lossy replaces invalid byte sequences on both sides. Tables
 * of cases pin down the exact bytes, including empty fields, the older '|' form and invalid UTF-8.
 */
#include <gtest/gtest.h>

#include "platform/single_instance.h"
#include "platform/text/utf8.h"

namespace pelora::platform {
namespace {

using namespace std::string_literals;

TEST(SingleInstanceMessage, EncodesWorkingDirectoryThenNulAndEveryArgument) {
  struct Case {
    std::string working_directory;
    std::vector<std::string> args;
    std::string expected;
  };
  // Every argument is preceded by a NUL, so with no arguments the message is just the directory,
  // an empty directory makes the message start with a NUL, and an empty last argument leaves a
  // trailing NUL.
  const Case cases[] = {
      {"/home/ana",
       {"/usr/bin/app", "--flag", "dos palabras"},
       "/home/ana\0/usr/bin/app\0--flag\0dos palabras"s},
      {"", {"/usr/bin/app"}, "\0/usr/bin/app"s},
      {"/tmp", {}, "/tmp"},
      {"/tmp", {"/usr/bin/app", ""}, "/tmp\0/usr/bin/app\0"s},
      {"/d\xFFir", {"caf\xC3\xA9", "\xE2\x82"}, "/d\xEF\xBF\xBDir\0caf\xC3\xA9\0\xEF\xBF\xBD"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_hand_over(c.working_directory, c.args), c.expected) << c.working_directory;
  }
}

TEST(SingleInstanceMessage, SplitsBothAcceptedKindsAndIgnoresOthers) {
  struct Case {
    std::uint64_t kind;
    std::string data;
    std::optional<HandOver> expected;
  };
  // A trailing NUL yields an empty last argument, and an empty message yields no arguments and an
  // empty directory; the kind is compared as a whole 64-bit value, so 1543 with a high bit set is
  // refused.
  const Case cases[] = {
      {1543, "/home/ana\0/usr/bin/app\0a|b\0"s, HandOver{{"/usr/bin/app", "a|b", ""}, "/home/ana"}},
      {1543, "", HandOver{{}, ""}},
      {1543, "\0/usr/bin/app"s, HandOver{{"/usr/bin/app"}, ""}},
      {1543, "/x\xC0\x80y\0\xF0\x9F\x98\x80"s,
       HandOver{{"\xF0\x9F\x98\x80"}, "/x\xEF\xBF\xBD\xEF\xBF\xBDy"}},
      // The older form ends at the first NUL and separates with '|'.
      {1542, "/home/ana|/usr/bin/app|--flag\0|ignored"s,
       HandOver{{"/usr/bin/app", "--flag"}, "/home/ana"}},
      {1542, "/home/ana", HandOver{{}, "/home/ana"}},
      {1542, "\0/home/ana|x"s, HandOver{{}, ""}},
      {1542, "||", HandOver{{"", ""}, ""}},
      {0, "/home/ana\0app"s, std::nullopt},
      {1541, "/home/ana\0app"s, std::nullopt},
      {1544, "/home/ana\0app"s, std::nullopt},
      {(1ull << 32) | 1543, "/home/ana\0app"s, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << testing::PrintToString(c.data));
    const auto decoded = decode_hand_over(c.kind, c.data);
    ASSERT_EQ(decoded.has_value(), c.expected.has_value());
    // Nothing more to compare when both sides agree there is no message.
    if (!decoded) continue;
    EXPECT_EQ(decoded->working_directory, c.expected->working_directory);
    EXPECT_EQ(decoded->args, c.expected->args);
  }
}

TEST(SingleInstanceMessage, WhatIsEncodedDecodesToTheSameFields) {
  const std::vector<std::string> args = {"/opt/app/bin", "--x=1", "con espacio", "ñandú", ""};
  // Decoding what was encoded must give back every field, including the empty last argument and
  // the non-ASCII one.
  const auto decoded = decode_hand_over(hand_over_kind, encode_hand_over("/srv/dir", args));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->working_directory, "/srv/dir");
  EXPECT_EQ(decoded->args, args);
}

TEST(SingleInstanceMessage, InvalidUtf8IsReplacedPerMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  // Each maximal invalid subpart becomes one r: a lead byte that can start no valid sequence, or a
  // continuation byte that fits no sequence, gives one r per byte, while a valid but cut-off
  // prefix gives a single r for all its bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xFF", r},
      {"\x80", r},
      {"\xC0\x80", r + r},                  // overlong lead
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xE2\x82", r},                      // truncated at the end
      {"\xE2\x82"
       "A",
       r + "A"},  // truncated before ASCII
      {"\xF0\x9F\x98"
       "\xC3\xA9",
       r + "\xC3\xA9"},
      {"a\xC3", "a" + r},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(utf8_lossy(in), out) << testing::PrintToString(in);
  }
}

}  // namespace
}  // namespace pelora::platform
