/*
 * Tests that ArgReader reads typed arguments from a command's payload strictly: a value of the
 * wrong JSON type or out of range fails with a reason rather than being converted. Each test walks
 * a table of payloads, builds a fresh ArgReader for "print_raw" from each, reads one key and
 * checks either the value or the exact error text that arg_error predicts. The last two tests
 * check that a payload which is not a JSON object fails every key read, and that a byte array of
 * 524288 elements comes back whole.
 */
#include "platform/args.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pelora::platform {
namespace {

// Wraps text as a JSON-kind Payload; every ArgReader test builds its payload this way except the
// bytes-kind case.
Payload json(std::string text) { return Payload{Payload::Kind::json, std::move(text)}; }

// Builds the full expected error, e.g. ("port", "invalid type: null, expected u16") gives "invalid
// args `port` for command `print_raw`: invalid type: null, expected u16"; it only matches because
// every test names the command "print_raw".
std::string arg_error(const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `print_raw`: " + reason;
}

TEST(ArgReader, ReadsPortsStrictly) {
  struct Case {
    std::string payload;
    int value;  // -1: an error is expected
    std::string reason;
  };
  // Integral floats such as 9100.0 and 1e3 are refused as floating point, with 1e3 shown as
  // `1000.0`; unknown keys are ignored, and the key lookup is case-sensitive, so "Port" counts as
  // missing.
  const Case cases[] = {
      {R"({"port":9100})", 9100, ""},
      {R"({"port":0})", 0, ""},
      {R"({"port":65535})", 65535, ""},
      {R"({"port":9100, "other": [1, "x"]})", 9100, ""},
      {R"({"port":65536})", -1, "invalid value: integer `65536`, expected u16"},
      {R"({"port":-1})", -1, "invalid value: integer `-1`, expected u16"},
      {R"({"port":18446744073709551615})", -1,
       "invalid value: integer `18446744073709551615`, expected u16"},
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
    // A fresh reader per case, so one case's payload can never affect another case's read.
    ArgReader args("print_raw", payload);
    const auto port = args.u16("port");
    // The -1 sentinel works because a successful u16 read is never negative.
    if (c.value >= 0) {
      // ASSERT stops the case before dereferencing a failed result and prints its error.
      ASSERT_TRUE(port.ok()) << port.error();
      EXPECT_EQ(*port, c.value);
    } else {
      ASSERT_FALSE(port.ok());
      EXPECT_EQ(port.error(), arg_error("port", c.reason));
    }
  }
}

// The whole unsigned 64-bit range is accepted, so no number can serve as a sentinel and the
// expected value is optional instead.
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

// Each element is checked as a u8, and one bad element fails the whole read with that element's
// reason, e.g. [1, 256] reports integer `256`; a string such as "AAEC" is refused rather than
// decoded into bytes.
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
      {R"({"data":"AAEC"})", {}, R"(invalid type: string "AAEC", expected a sequence)"},
      {R"({"data":{"0":1}})", {}, "invalid type: map, expected a sequence"},
      {R"({"host":"x"})", {}, "command print_raw missing required key data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const Payload payload = json(c.payload);
    ArgReader args("print_raw", payload);
    const auto data = args.bytes("data");
    if (c.reason.empty()) {
      ASSERT_TRUE(data.ok()) << data.error();
      EXPECT_EQ(*data, c.value);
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

// Only the start of each error is compared, because the JSON parser's own message follows "not
// valid JSON: " for the truncated payload.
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
    SCOPED_TRACE(c.payload.data);
    ArgReader args("print_raw", c.payload);
    const auto host = args.string("host");
    ASSERT_FALSE(host.ok());
    EXPECT_TRUE(host.error().starts_with(arg_error("host", c.reason_for_host))) << host.error();
    // The same reason, with its own key, for every later read.
    const auto port = args.u16("port");
    ASSERT_FALSE(port.ok());
    // Only the prefix is checked here, since the reason after it is the one the host read already
    // reported.
    EXPECT_TRUE(port.error().starts_with("invalid args `port` for command `print_raw`: "))
        << port.error();
  }
}

TEST(ArgReader, ReadsTheLargestTicketWhole) {
  std::string payload = R"({"host":"192.168.0.90","port":9100,"data":[)";
  // Writes 524288 comma-separated numbers cycling through 0 to 255, with a comma before every
  // element but the first.
  for (int i = 0; i < 524288; ++i) {
    if (i) payload += ',';
    payload += std::to_string(i % 256);
  }
  payload += "]}";
  const Payload p = json(std::move(payload));
  ArgReader args("print_raw", p);
  const auto data = args.bytes("data");
  ASSERT_TRUE(data.ok()) << data.error();
  ASSERT_EQ(data->size(), 524288u);
  for (std::size_t i = 0; i < data->size(); ++i) {
    // ASSERT stops at the first wrong byte, so a single mismatch does not flood the output.
    ASSERT_EQ((*data)[i], i % 256) << "at " << i;
  }
}

}  // namespace
}  // namespace pelora::platform
