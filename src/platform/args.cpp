/*
 * Reads a command's arguments from a JSON payload with simdjson's DOM parser and words each
 * failure the way the bridge does. The constructor parses the payload once and keeps its top-level
 * object; a bytes payload, or text that is not a JSON object, is recorded instead, and every later
 * lookup fails with that reason. Each typed reader looks the key up, checks type and range, and
 * wraps any reason in the message naming that key.
 */
#include "platform/args.h"

#include <simdjson.h>

#include <charconv>
#include <limits>
#include <optional>

#include "platform/json.h"

namespace pelora::platform {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// to_chars gives the shortest round-trip text, so 3.0 prints as 3 and gets ".0" appended; 1e300
// keeps its e, and inf or nan contain an n, so those stay as they are.
std::string format_double(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// How a JSON reader names a value it did not expect, e.g. string "9100".
std::string describe(const element& value) {
  switch (value.type()) {
    case element_type::NULL_VALUE:
      return "null";
    case element_type::BOOL:
      return std::string("boolean `") + (value.get_bool().value() ? "true" : "false") + "`";
    case element_type::INT64:
      return "integer `" + std::to_string(value.get_int64().value()) + "`";
    case element_type::UINT64:
      return "integer `" + std::to_string(value.get_uint64().value()) + "`";
    case element_type::DOUBLE:
      return "floating point `" + format_double(value.get_double().value()) + "`";
    case element_type::STRING: {
      std::string text = "string ";
      append_json_string(text, value.get_string().value());
      return text;
    }
    case element_type::ARRAY:
      return "sequence";
    case element_type::OBJECT:
      return "map";
  }
  return "value";
}

// For example, a payload of [1] gives invalid type: sequence, expected a map of arguments.
std::string invalid_type(const element& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

// A JSON integer within [0, max], or the reader's description of why not.
Result<std::uint64_t> unsigned_integer(const element& value, std::uint64_t max,
                                       std::string_view expected) {
  // A negative or too-large integer has the right type but a wrong value, so -1 for u16 reads
  // invalid value: integer `-1`, expected u16, while 9100.5 reads invalid type instead.
  std::optional<std::uint64_t> in_range;
  // simdjson tags every integer that fits int64 as INT64 and only larger ones as UINT64, so both
  // branches are needed.
  if (value.type() == element_type::INT64) {
    const std::int64_t n = value.get_int64().value();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) in_range = static_cast<std::uint64_t>(n);
  } else if (value.type() == element_type::UINT64) {
    const std::uint64_t n = value.get_uint64().value();
    if (n <= max) in_range = n;
  } else {
    return make_error(invalid_type(value, expected));
  }
  if (!in_range) {
    return make_error("invalid value: " + describe(value) + ", expected " + std::string(expected));
  }
  return *in_range;
}

}  // namespace

// The parser is held alongside the object because arguments views the parser's document and stays
// valid only while the parser lives unchanged.
struct ArgReader::Impl {
  std::string command;
  bool bytes_payload = false;
  simdjson::dom::parser parser;
  simdjson::dom::object arguments;
  // Set when the payload is not a readable JSON object.
  std::string payload_problem;

  Error failure(std::string_view key, std::string_view reason) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" + command +
                      "`: " + std::string(reason));
  }

  // Checks the bytes payload, then the stored parse problem, then the key, so a bad payload fails
  // every key with one reason.
  Result<element> lookup(std::string_view key) const {
    if (bytes_payload) {
      return failure(key, "command " + command + " expected a value for key " + std::string(key) +
                              " but the IPC call used a bytes payload");
    }
    if (!payload_problem.empty()) return failure(key, payload_problem);
    element value;
    if (arguments.at_key(key).get(value) != simdjson::SUCCESS) {
      return failure(key, "command " + command + " missing required key " + std::string(key));
    }
    return value;
  }
};

// A bytes payload is not parsed; otherwise exactly one of arguments and payload_problem ends up
// set.
ArgReader::ArgReader(std::string_view command, const Payload& payload)
    : impl_(std::make_unique<Impl>()) {
  impl_->command = std::string(command);
  if (payload.kind == Payload::Kind::bytes) {
    impl_->bytes_payload = true;
    return;
  }
  element root;
  if (const auto error = impl_->parser.parse(payload.data).get(root); error) {
    impl_->payload_problem =
        std::string("the arguments are not valid JSON: ") + simdjson::error_message(error);
  } else if (root.get_object().get(impl_->arguments) != simdjson::SUCCESS) {
    impl_->payload_problem = invalid_type(root, "a map of arguments");
  }
}

ArgReader::~ArgReader() = default;

// Only a JSON string passes: 9100 fails as invalid type: integer `9100`, expected a string.
Result<std::string> ArgReader::string(std::string_view key) {
  auto value = impl_->lookup(key);
  if (!value) return std::move(value).take_error();
  std::string_view text;
  if (value->get_string().get(text) != simdjson::SUCCESS) {
    return impl_->failure(key, invalid_type(*value, "a string"));
  }
  return std::string(text);
}

// The range is checked before the narrowing cast, so the cast cannot wrap: 65535 passes and 65536
// fails.
Result<std::uint16_t> ArgReader::u16(std::string_view key) {
  auto value = impl_->lookup(key);
  if (!value) return std::move(value).take_error();
  auto number = unsigned_integer(*value, std::numeric_limits<std::uint16_t>::max(), "u16");
  if (!number) return impl_->failure(key, number.error());
  return static_cast<std::uint16_t>(*number);
}

Result<std::uint64_t> ArgReader::u64(std::string_view key) {
  auto value = impl_->lookup(key);
  if (!value) return std::move(value).take_error();
  auto number = unsigned_integer(*value, std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!number) return impl_->failure(key, number.error());
  return *number;
}

// The first element that is not an integer from 0 to 255 fails the whole key with its own
// description, so [1,256] gives invalid value: integer `256`, expected u8.
Result<std::vector<std::uint8_t>> ArgReader::bytes(std::string_view key) {
  auto value = impl_->lookup(key);
  if (!value) return std::move(value).take_error();
  simdjson::dom::array items;
  if (value->get_array().get(items) != simdjson::SUCCESS) {
    return impl_->failure(key, invalid_type(*value, "a sequence"));
  }
  std::vector<std::uint8_t> out;
  out.reserve(items.size());
  for (const element item : items) {
    auto byte = unsigned_integer(item, std::numeric_limits<std::uint8_t>::max(), "u8");
    if (!byte) return impl_->failure(key, byte.error());
    out.push_back(static_cast<std::uint8_t>(*byte));
  }
  return out;
}

}  // namespace pelora::platform
