/*
 * Tests ArgReader, which reads typed values by key from a command's JSON payload and reports every
 * failure in one form: invalid args `key` for command `name`: reason. The cases pin the exact
 * reason text for each integer width, for byte arrays, for strings, and for payloads that are not
 * objects. They also cover matching keys by their text, ignoring values under unread keys however
 * odd, limiting byte arrays, and keeping several readers alive at once. In every test the Payload
 * outlives the reader built over it.
 */
#include "platform/args/args.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pelora::platform {
namespace {

// Wraps text as a JSON payload without checking it, so malformed JSON can be fed in.
Payload json(std::string text) { return Payload{Payload::Kind::json, std::move(text)}; }

// Rebuilds the whole message a print_raw reader is expected to give for a key and a reason.
std::string arg_error(const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `print_raw`: " + reason;
}

// u16 accepts only JSON integers from 0 to 65535. Integers out of that range, even beyond 64 bits,
// are an invalid value; floats (even 9100.0 or 1e3), strings and other types are an invalid type.
TEST(ArgReader, ReadsPortsStrictly) {
  struct Case {
    std::string payload;
    int value;  // -1: an error is expected
    std::string reason;
  };
  // 1e3 is reported as floating point `1000.0`, so the reason shows the parsed value rather than
  // the source text; keys match case-sensitively, so Port counts as missing.
  const Case cases[] = {
      {R"({"port":9100})", 9100, ""},
      {R"({"port":0})", 0, ""},
      {R"({"port":65535})", 65535, ""},
      {R"({"port":9100, "other": [1, "x"]})", 9100, ""},
      {R"({"port":65536})", -1, "invalid value: integer `65536`, expected u16"},
      {R"({"port":-1})", -1, "invalid value: integer `-1`, expected u16"},
      {R"({"port":18446744073709551615})", -1,
       "invalid value: integer `18446744073709551615`, expected u16"},
      {R"({"port":100000000000000000000})", -1,
       "invalid value: integer `100000000000000000000`, expected u16"},
      {R"({"port":-9223372036854775808})", -1,
       "invalid value: integer `-9223372036854775808`, expected u16"},
      {R"({"port":9100.5})", -1, "invalid type: floating point `9100.5`, expected u16"},
      {R"({"port":9100.0})", -1, "invalid type: floating point `9100.0`, expected u16"},
      {R"({"port":1e3})", -1, "invalid type: floating point `1000.0`, expected u16"},
      {R"({"port":"9100"})", -1, R"(invalid type: string "9100", expected u16)"},
      {R"({"port":true})", -1, "invalid type: boolean `true`, expected u16"},
      {R"({"port":null})", -1, "invalid type: null, expected u16"},
      {R"({"port":[9100]})", -1, "invalid type: sequence, expected u16"},
      {R"({"port":{}})", -1, "invalid type: map, expected u16"},
      {R"({"Port":9100})", -1, "command print_raw missing required key port"},
      {R"({})", -1, "command print_raw missing required key port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const Payload payload = json(c.payload);
    // Named print_raw so that its messages match arg_error.
    ArgReader args("print_raw", payload);
    const auto port = args.u16("port");
    // A value of -1 marks an expected failure, since every valid port is non-negative.
    if (c.value >= 0) {
      ASSERT_TRUE(port.ok()) << port.error();
      EXPECT_EQ(*port, c.value);
    } else {
      ASSERT_FALSE(port.ok());
      EXPECT_EQ(port.error(), arg_error("port", c.reason));
    }
  }
}

// u64 takes the full unsigned range up to 18446744073709551615; negatives are out of range, and
// floats and strings are the wrong type.
TEST(ArgReader, ReadsU64Strictly) {
  struct Case {
    std::string payload;
    std::optional<std::uint64_t> value;
    std::string reason;
  };
  const Case cases[] = {
      {R"({"id":0})", 0u, ""},
      {R"({"id":18446744073709551615})", 18446744073709551615u, ""},
      {R"({"id":-1})", std::nullopt, "invalid value: integer `-1`, expected u64"},
      {R"({"id":1.5})", std::nullopt, "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":"1"})", std::nullopt, R"(invalid type: string "1", expected u64)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const Payload payload = json(c.payload);
    ArgReader args("print_raw", payload);
    const auto id = args.u64("id");
    if (c.value) {
      ASSERT_TRUE(id.ok()) << id.error();
      EXPECT_EQ(*id, *c.value);
    } else {
      ASSERT_FALSE(id.ok());
      EXPECT_EQ(id.error(), arg_error("id", c.reason));
    }
  }
}

// The limit of 16 is above every array here, so over_limit stays false; a string or map where an
// array belongs is reported as expected a sequence.
TEST(ArgReader, ReadsByteArraysStrictly) {
  struct Case {
    std::string payload;
    std::vector<std::uint8_t> value;
    std::string reason;  // empty: success expected
  };
  const Case cases[] = {
      {R"({"data":[]})", {}, ""},
      {R"({"data":[0, 27, 64, 255]})", {0, 27, 64, 255}, ""},
      {R"({"data":[1, 256]})", {}, "invalid value: integer `256`, expected u8"},
      {R"({"data":[-1]})", {}, "invalid value: integer `-1`, expected u8"},
      {R"({"data":[1.5]})", {}, "invalid type: floating point `1.5`, expected u8"},
      {R"({"data":["1"]})", {}, R"(invalid type: string "1", expected u8)"},
      {R"({"data":[null]})", {}, "invalid type: null, expected u8"},
      {R"({"data":[[1]]})", {}, "invalid type: sequence, expected u8"},
      {R"({"data":[1e2]})", {}, "invalid type: floating point `100.0`, expected u8"},
      {R"({"data":[100000000000000000000]})",
       {},
       "invalid value: integer `100000000000000000000`, expected u8"},
      {R"({"data":"AAEC"})", {}, R"(invalid type: string "AAEC", expected a sequence)"},
      {R"({"data":{"0":1}})", {}, "invalid type: map, expected a sequence"},
      {R"({"host":"x"})", {}, "command print_raw missing required key data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const Payload payload = json(c.payload);
    ArgReader args("print_raw", payload);
    const auto data = args.bytes("data", 16);
    if (c.reason.empty()) {
      ASSERT_TRUE(data.ok()) << data.error();
      EXPECT_FALSE(data->over_limit);
      EXPECT_EQ(data->bytes, c.value);
    } else {
      ASSERT_FALSE(data.ok());
      EXPECT_EQ(data.error(), arg_error("data", c.reason));
    }
  }
}

TEST(ArgReader, ReadsStringsStrictlyAndUnescaped) {
  struct Case {
    std::string payload;
    std::string value;
    std::string reason;  // empty: success expected
  };
  const Case cases[] = {
      {R"({"host":" 192.168.0.90 "})", " 192.168.0.90 ", ""},
      {R"({"host":"a\"b\\c\u00e9\n"})", "a\"b\\c\xc3\xa9\n", ""},
      {R"({"host":""})", "", ""},
      {R"({"host":19216801})", "", "invalid type: integer `19216801`, expected a string"},
      {R"({"host":["a"]})", "", "invalid type: sequence, expected a string"},
      {R"({"host":null})", "", "invalid type: null, expected a string"},
      // A lone surrogate is refused, never cut or passed on as other text.
      {R"({"host":"192.168.0.90\ud800"})", "",
       "invalid value: a string that is not well-formed Unicode, expected a string"},
      {R"({"host":"\udc00"})", "",
       "invalid value: a string that is not well-formed Unicode, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const Payload payload = json(c.payload);
    ArgReader args("print_raw", payload);
    const auto host = args.string("host");
    if (c.reason.empty()) {
      ASSERT_TRUE(host.ok()) << host.error();
      EXPECT_EQ(*host, c.value);
    } else {
      ASSERT_FALSE(host.ok());
      EXPECT_EQ(host.error(), arg_error("host", c.reason));
    }
  }
}

// A bytes payload, an array, a string or broken JSON fails the first read, and every later read
// fails again with a message naming its own key.
TEST(ArgReader, PayloadThatIsNoObjectFailsEveryKey) {
  struct Case {
    Payload payload;
    std::string reason_for_host;
  };
  const Case cases[] = {
      {Payload{Payload::Kind::bytes, "\x01\x02"},
       "command print_raw expected a value for key host but the IPC call used a bytes payload"},
      {json("[1,2]"), "invalid type: sequence, expected a map of arguments"},
      {json(R"("text")"), R"(invalid type: string "text", expected a map of arguments)"},
      {json("{\"host\":"), "the arguments are not valid JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.payload.text()));
    ArgReader args("print_raw", c.payload);
    const auto host = args.string("host");
    ASSERT_FALSE(host.ok());
    // Checked with starts_with because the invalid-JSON reason ends with parser detail that the
    // test does not pin.
    EXPECT_TRUE(host.error().starts_with(arg_error("host", c.reason_for_host))) << host.error();
    // The same reason, with its own key, for every later read.
    const auto port = args.u16("port");
    ASSERT_FALSE(port.ok());
    EXPECT_TRUE(port.error().starts_with("invalid args `port` for command `print_raw`: "))
        << port.error();
  }
}

// Builds a JSON array without blanks, with count elements valued i mod 256 and then last if given;
// byte_array(3, "256") gives [0,1,2,256].
std::string byte_array(std::size_t count, std::string_view last = "") {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    out += std::to_string(i % 256);
  }
  if (!last.empty()) {
    if (count) out += ',';
    out += last;
  }
  return out + "]";
}

// Keys are read in the order host, port, data; the first failure is the
// answer, and it names the key whose value is wrong.
std::string first_failure(const std::string& payload_text, std::size_t limit = 16) {
  // Reads the keys in the order print_raw uses and returns the first error, or an empty string
  // when all three read.
  const Payload payload = json(payload_text);
  ArgReader args("print_raw", payload);
  auto host = args.string("host");
  if (!host) return host.error();
  auto port = args.u16("port");
  if (!port) return port.error();
  auto data = args.bytes("data", limit);
  if (!data) return data.error();
  return "";
}

// Wraps inner in depth pairs of brackets; nested(2, "1") gives [[1]].
std::string nested(std::size_t depth, std::string_view inner) {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Unread values include numbers beyond any integer type, a number past double range, arrays 5000
// deep, objects 3000 deep, a lone surrogate, and an object holding wrongly typed copies of the
// real keys; none may make the three real reads fail.
TEST(ArgReader, UnreadKeysAreIgnoredWhateverTheyHold) {
  const std::string unread_values[] = {
      "100000000000000000000",  // JSON.stringify(1e20): beyond 64 bits
      "-100000000000000000000",
      "1e400",
      nested(5000, "1"),
      "{\"a\":" + nested(3000, "{}") + "}",
      R"("\ud800")",
      R"({"host":1,"port":"x","data":null})",
  };
  for (const auto& unread : unread_values) {
    SCOPED_TRACE(unread.substr(0, 40));
    // The % is replaced by the unread value, placed before, among and after the real keys, so its
    // position cannot matter.
    for (const char* layout : {R"({"x":%,"host":"192.168.0.90","port":9100,"data":[1,2]})",
                               R"({"host":"192.168.0.90","x":%,"port":9100,"data":[1,2]})",
                               R"({"data":[1,2],"port":9100,"host":"192.168.0.90","x":%})"}) {
      std::string payload = layout;
      // Each layout has exactly one %, so find never returns npos here.
      payload.replace(payload.find('%'), 1, unread);
      EXPECT_EQ(first_failure(payload), "") << layout;
    }
  }
}

// With the deep array under data itself, the first element read is a sequence, so the expected
// error is the u8 type error for that element.
TEST(ArgReader, AnErrorNamesTheKeyWhoseValueIsWrong) {
  struct Case {
    std::string payload;
    std::string key;
    std::string reason;
  };
  const Case cases[] = {
      {R"({"host":"h","port":100000000000000000000,"data":[]})", "port",
       "invalid value: integer `100000000000000000000`, expected u16"},
      {R"({"host":"h","port":9100,"data":)" + nested(5000, "1") + "}", "data",
       "invalid type: sequence, expected u8"},
      {R"({"data":[1,"x"],"host":"h","port":9100})", "data",
       R"(invalid type: string "x", expected u8)"},
      {R"({"data":[],"host":"h","port":[9100]})", "port", "invalid type: sequence, expected u16"},
      {R"({"host":"h","port":9100,"data":[1],"host2":5})", "", ""},
      // Keys match by their text: escapes spell the same key, a lone
      // surrogate makes another one.
      {R"({"\u0068ost":"h","port":9100,"data":[]})", "", ""},
      {R"({"host\ud800":"h","port":9100,"data":[]})", "host",
       "command print_raw missing required key host"},
      {R"({"host":"h","port":9100,"data ":[]})", "data",
       "command print_raw missing required key data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.substr(0, 60));
    // An empty key marks a payload that must read without error.
    EXPECT_EQ(first_failure(c.payload), c.key.empty() ? "" : arg_error(c.key, c.reason));
  }
}

// With a limit of 4, more than 4 elements set over_limit and keep no bytes, yet every element is
// still checked: a bad last element after 50 good ones fails the read with its own reason.
TEST(ArgReader, ByteArraysKeepAtMostTheLimitButCheckEveryElement) {
  struct Case {
    std::string data;
    bool over_limit;
    std::string reason;  // empty: read without error
  };
  const Case cases[] = {
      {byte_array(4), false, ""},
      {byte_array(5), true, ""},
      {byte_array(50), true, ""},
      {byte_array(5, "256"), false, "invalid value: integer `256`, expected u8"},
      {byte_array(50, "\"x\""), false, R"(invalid type: string "x", expected u8)"},
      {byte_array(50, "1.5"), false, "invalid type: floating point `1.5`, expected u8"},
      {byte_array(50, "[]"), false, "invalid type: sequence, expected u8"},
      // Written with blanks, the array is walked by the parser instead:
      // the same limit, the same checks.
      {"[0, 1, 2, 3]", false, ""},
      {"[ 0, 1, 2, 3, 4 ]", true, ""},
      {"[0, 1, 2, 3, 4, 256]", false, "invalid value: integer `256`, expected u8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const Payload payload = json(R"({"data":)" + c.data + "}");
    ArgReader args("print_raw", payload);
    // A limit of 4 makes byte_array(4) the largest array that is kept.
    const auto data = args.bytes("data", 4);
    if (!c.reason.empty()) {
      ASSERT_FALSE(data.ok());
      EXPECT_EQ(data.error(), arg_error("data", c.reason));
      continue;
    }
    ASSERT_TRUE(data.ok()) << data.error();
    EXPECT_EQ(data->over_limit, c.over_limit);
    // Under the limit all four bytes are kept; over it, bytes is empty.
    if (c.over_limit) {
      EXPECT_TRUE(data->bytes.empty());
    } else {
      EXPECT_EQ(data->bytes, (std::vector<std::uint8_t>{0, 1, 2, 3}));
    }
  }
}

// An array exactly at the limit comes back whole and in order; one element more sets over_limit
// instead of failing.
TEST(ArgReader, ReadsTheLargestTicketWholeAndRefusesOneByteMore) {
  constexpr std::size_t kLimit = 524288;
  for (const std::size_t count : {kLimit, kLimit + 1}) {
    SCOPED_TRACE(count);
    const Payload p =
        json(R"({"host":"192.168.0.90","port":9100,"data":)" + byte_array(count) + "}");
    ArgReader args("print_raw", p);
    const auto data = args.bytes("data", kLimit);
    ASSERT_TRUE(data.ok()) << data.error();
    EXPECT_EQ(data->over_limit, count > kLimit);
    // An over-limit read keeps no bytes, so there is nothing further to compare.
    if (count > kLimit) continue;
    ASSERT_EQ(data->bytes.size(), kLimit);
    // Every element is compared with its i mod 256 value, so a dropped or reordered element is
    // caught at its index.
    for (std::size_t i = 0; i < data->bytes.size(); ++i) {
      ASSERT_EQ(data->bytes[i], i % 256) << "at " << i;
    }
  }
}

// Two readers alive at once on one thread (the second cannot have the kept
// parser) read their own payloads, and a reader after them still works.
TEST(ArgReader, ReadersAliveAtOnceReadTheirOwnPayloads) {
  const Payload first = json(R"({"host":"first","data":[1,2,3]})");
  const Payload second = json(R"({"host":"second","data":[4]})");
  ArgReader a("print_raw", first);
  ArgReader b("print_raw", second);
  // b is read before a, and a's data before b's, so interleaved reads show that neither reader's
  // state leaks into the other.
  const auto host_b = b.string("host");
  const auto host_a = a.string("host");
  const auto data_a = a.bytes("data", 8);
  const auto data_b = b.bytes("data", 8);
  ASSERT_TRUE(host_a.ok() && host_b.ok() && data_a.ok() && data_b.ok());
  EXPECT_EQ(*host_a, "first");
  EXPECT_EQ(*host_b, "second");
  EXPECT_EQ(data_a->bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(data_b->bytes, (std::vector<std::uint8_t>{4}));

  // A third reader, built after the first two have read, still reads its own payload.
  const Payload third = json(R"({"host":"third"})");
  ArgReader c("print_raw", third);
  const auto host_c = c.string("host");
  ASSERT_TRUE(host_c.ok());
  EXPECT_EQ(*host_c, "third");
}

}  // namespace
}  // namespace pelora::platform
