/*
 * Turns a simdjson On-Demand value into a short text naming its type and value, for argument error
 * messages, and reads unsigned integers within a bound. describe_any switches on the JSON type and
 * hands numbers to describe_number. describe_number tells signed, unsigned and floating kinds
 * apart, and names an integer too large for 64 bits by its raw digits. read_unsigned tries the
 * integer getters first and calls describe_any only when they fail, to build an "invalid type" or
 * "invalid value" reason. Malformed JSON met at any step becomes not_json's text instead.
 */
#include "platform/args/args_describe.h"

#include <charconv>

#include "platform/text/json.h"

namespace pelora::platform::args_detail {
namespace {

using simdjson::SUCCESS;
using simdjson::ondemand::json_type;
using simdjson::ondemand::number_type;

// to_chars gives the shortest form that reads back as the same double. ".0" is added when that
// form has no point, exponent or 'n' (as in "inf" and "nan"): 9100.0 gives "9100", which becomes
// "9100.0", while 1e300 stays "1e+300".
std::string format_double(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// A number token of digits alone, without a leading zero: an integer that
// only its size keeps from fitting 64 bits.
bool is_plain_integer(std::string_view token) {
  // The raw token can carry the whitespace that follows the number, so it is trimmed before the
  // digit check.
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                            token.back() == '\r')) {
    token.remove_suffix(1);
  }
  // "0" alone passes, while "012" and an empty token do not.
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return false;
  for (const char c : token) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Cuts at the first whitespace, so the description holds the digits alone.
std::string trimmed_token(std::string_view token) {
  const auto end = token.find_first_of(" \t\r\n");
  return std::string(token.substr(0, end));
}

// A number, as "integer `n`" or "floating point `x`". Integers beyond 64
// bits are named by their digits.
template <class V>
Result<std::string> describe_number(V& value) {
  number_type kind;
  if (const auto error = value.get_number_type().get(kind)) return make_error(not_json(error));
  if (kind == number_type::signed_integer) {
    std::int64_t n;
    if (const auto error = value.get_int64().get(n)) return make_error(not_json(error));
    return "integer `" + std::to_string(n) + "`";
  }
  if (kind == number_type::unsigned_integer) {
    std::uint64_t n;
    // When get_uint64 fails, the token is accepted only if it is plain digits, and is then named
    // by them, e.g. "integer `18446744073709551616`". Any other token becomes a NUMBER_ERROR.
    if (value.get_uint64().get(n) == SUCCESS) return "integer `" + std::to_string(n) + "`";
    const std::string_view token = value.raw_json_token();
    if (is_plain_integer(token)) return "integer `" + trimmed_token(token) + "`";
    return make_error(not_json(simdjson::NUMBER_ERROR));
  }
  double x;
  if (const auto error = value.get_double().get(x)) return make_error(not_json(error));
  return "floating point `" + format_double(x) + "`";
}

template <class V>
Result<std::string> describe_any(V& value) {
  json_type type;
  if (const auto error = value.type().get(type)) return make_error(not_json(error));
  switch (type) {
    case json_type::null:
      return std::string("null");
    case json_type::boolean: {
      bool flag;
      if (const auto error = value.get_bool().get(flag)) return make_error(not_json(error));
      return std::string("boolean `") + (flag ? "true" : "false") + "`";
    }
    case json_type::number:
      return describe_number(value);
    case json_type::string: {
      std::string_view text;
      if (const auto error = value.get_string().get(text)) {
        // JSON's escapes can spell lone surrogates, which are no text.
        return std::string("a string that is not well-formed Unicode");
      }
      std::string out = "string ";
      append_json_string(out, text);
      return out;
    }
    case json_type::array:
      return std::string("sequence");
    case json_type::object:
      return std::string("map");
  }
  // Reached only for a json_type outside the cases above.
  return std::string("value");
}

}  // namespace

std::string not_json(simdjson::error_code error) {
  return std::string("the arguments are not valid JSON: ") + simdjson::error_message(error);
}

Result<std::string> describe(simdjson::ondemand::value& value) { return describe_any(value); }

Result<std::string> describe(simdjson::ondemand::document& document) {
  return describe_any(document);
}

Result<std::uint64_t> read_unsigned(simdjson::ondemand::value& value, std::uint64_t max,
                                    std::string_view expected) {
  json_type type;
  if (const auto error = value.type().get(type)) return make_error(not_json(error));
  bool integer = false;
  if (type == json_type::number) {
    number_type kind;
    if (const auto error = value.get_number_type().get(kind)) return make_error(not_json(error));
    // Every non-floating kind counts as an integer, so for u16 the value -1 gives "invalid value:
    // integer `-1`, expected u16", while 9100.5 gives "invalid type: floating point `9100.5`,
    // expected u16".
    integer = kind != number_type::floating_point_number;
    if (kind == number_type::signed_integer) {
      std::int64_t n;
      // A negative value or one above max falls through to the description below instead of being
      // returned.
      if (value.get_int64().get(n) == SUCCESS && n >= 0 && static_cast<std::uint64_t>(n) <= max) {
        return static_cast<std::uint64_t>(n);
      }
    } else if (kind == number_type::unsigned_integer) {
      std::uint64_t n;
      if (value.get_uint64().get(n) == SUCCESS && n <= max) return n;
    }
  }
  // Every rejected value, of any type, is described here, and a malformed one yields the not_json
  // error instead.
  auto description = describe_any(value);
  if (!description) return std::move(description).take_error();
  // An integer of the wrong size is the right type with a wrong value.
  return make_error(std::string(integer ? "invalid value: " : "invalid type: ") + *description +
                    ", expected " + std::string(expected));
}

}  // namespace pelora::platform::args_detail
