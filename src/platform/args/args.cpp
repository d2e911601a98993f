#include "platform/args/args.h"

#include <simdjson.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/args/args_byte_array.h"
#include "platform/args/args_describe.h"
#include "platform/args/args_parser.h"

// simdjson's On-Demand API reads only what is asked for: the keys of the
// top-level object are compared, the values of other keys are skipped by
// their brackets without being parsed, and a byte array is converted straight
// into the output as it is walked.

namespace pelora::platform {
namespace {

using args_detail::describe;
using args_detail::not_json;
using args_detail::read_plain_byte_array;
using args_detail::read_unsigned;
using simdjson::SUCCESS;
namespace ondemand = simdjson::ondemand;

}  // namespace

struct ArgReader::Impl {
  std::string command;
  bool bytes_payload = false;
  const Payload* payload = nullptr;
  ArgsParserLease parser;
  ondemand::document document;
  // Set when the payload is not a readable JSON object: every key fails
  // with this reason.
  std::string payload_problem;
  // After a failed read the parser may have given the document up; the next
  // key is then looked up in a fresh reading of the text.
  bool read_failed = false;

  Error failure(std::string_view key, std::string_view reason) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" + command +
                      "`: " + std::string(reason));
  }

  void start() {
    payload_problem.clear();
    if (const auto error =
            parser.iterate(payload->text(), payload->readable_past_end()).get(document)) {
      payload_problem = not_json(error);
      return;
    }
    ondemand::json_type type;
    if (const auto error = document.type().get(type)) {
      payload_problem = not_json(error);
    } else if (type != ondemand::json_type::object) {
      auto description = describe(document);
      payload_problem = description
                            ? "invalid type: " + *description + ", expected a map of arguments"
                            : description.error();
    }
  }

  // The value of `key`, found by comparing each top-level key in turn; the
  // values in between are skipped unread, whatever they hold.
  Result<ondemand::value> lookup(std::string_view key) {
    if (bytes_payload) {
      return failure(key, "command " + command + " expected a value for key " + std::string(key) +
                              " but the IPC call used a bytes payload");
    }
    if (read_failed) {
      read_failed = false;
      start();
    }
    if (!payload_problem.empty()) return failure(key, payload_problem);
    document.rewind();
    ondemand::object arguments;
    if (const auto error = document.get_object().get(arguments)) {
      return failure(key, not_json(error));
    }
    for (auto entry : arguments) {
      ondemand::field field;
      if (const auto error = std::move(entry).get(field)) return failure(key, not_json(error));
      std::string_view name;
      // A key that is not well-formed text names no argument.
      if (field.unescaped_key().get(name) == SUCCESS && name == key) return field.value();
    }
    return failure(key, "command " + command + " missing required key " + std::string(key));
  }

  template <class T>
  Result<T> settle(Result<T> result) {
    if (!result) read_failed = true;
    return result;
  }
};

ArgReader::ArgReader(std::string_view command, const Payload& payload)
    : impl_(std::make_unique<Impl>()) {
  impl_->command = std::string(command);
  if (payload.kind() == Payload::Kind::bytes) {
    impl_->bytes_payload = true;
    return;
  }
  impl_->payload = &payload;
  impl_->start();
}

ArgReader::~ArgReader() = default;

Result<std::string> ArgReader::string(std::string_view key) {
  return impl_->settle(read_string(key));
}

Result<std::string> ArgReader::read_string(std::string_view key) {
  auto value = impl_->lookup(key);
  if (!value) return std::move(value).take_error();
  std::string_view text;
  if (value->get_string().get(text) == SUCCESS) return std::string(text);
  ondemand::json_type type;
  if (const auto error = value->type().get(type)) return impl_->failure(key, not_json(error));
  auto description = describe(*value);
  if (!description) return impl_->failure(key, description.error());
  // A string that is not text is the right type with a wrong value.
  const bool is_string = type == ondemand::json_type::string;
  return impl_->failure(key, std::string(is_string ? "invalid value: " : "invalid type: ") +
                                 *description + ", expected a string");
}

Result<std::uint16_t> ArgReader::u16(std::string_view key) { return impl_->settle(read_u16(key)); }

Result<std::uint16_t> ArgReader::read_u16(std::string_view key) {
  auto value = impl_->lookup(key);
  if (!value) return std::move(value).take_error();
  auto number = read_unsigned(*value, std::numeric_limits<std::uint16_t>::max(), "u16");
  if (!number) return impl_->failure(key, number.error());
  return static_cast<std::uint16_t>(*number);
}

Result<std::uint64_t> ArgReader::u64(std::string_view key) { return impl_->settle(read_u64(key)); }

Result<std::uint64_t> ArgReader::read_u64(std::string_view key) {
  auto value = impl_->lookup(key);
  if (!value) return std::move(value).take_error();
  auto number = read_unsigned(*value, std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!number) return impl_->failure(key, number.error());
  return *number;
}

Result<BoundedBytes> ArgReader::bytes(std::string_view key, std::size_t limit) {
  return impl_->settle(read_bytes(key, limit));
}

Result<BoundedBytes> ArgReader::read_bytes(std::string_view key, std::size_t limit) {
  auto value = impl_->lookup(key);
  if (!value) return std::move(value).take_error();
  BoundedBytes out;
  // Each element takes at least two characters ("0,"), so the text bounds
  // the count and the vector never grows by copying.
  out.bytes.reserve(std::min(limit, impl_->payload->text().size() / 2 + 1));
  const std::string_view text = impl_->parser.text();
  const auto value_start = static_cast<std::size_t>(value->raw_json_token().data() - text.data());
  if (const auto count = read_plain_byte_array(text.substr(value_start), limit, out.bytes)) {
    if (*count > limit) out = BoundedBytes{{}, true};
    return out;
  }
  // Not the plain form: the parser walks it, and names the first element
  // that is no byte.
  out.bytes.clear();
  ondemand::array items;
  if (value->get_array().get(items) != SUCCESS) {
    auto description = describe(*value);
    if (!description) return impl_->failure(key, description.error());
    return impl_->failure(key, "invalid type: " + *description + ", expected a sequence");
  }
  std::size_t count = 0;
  for (auto item : items) {
    ondemand::value element;
    if (const auto error = std::move(item).get(element))
      return impl_->failure(key, not_json(error));
    std::uint64_t byte;
    if (element.get_uint64().get(byte) != SUCCESS || byte > 0xFF) {
      auto checked = read_unsigned(element, 0xFF, "u8");
      if (!checked) return impl_->failure(key, checked.error());
      byte = *checked;
    }
    if (++count <= limit) {
      out.bytes.push_back(static_cast<std::uint8_t>(byte));
    } else if (!out.over_limit) {
      // Too long already: the rest is still checked, but nothing is kept.
      out.over_limit = true;
      out.bytes = std::vector<std::uint8_t>();
    }
  }
  return out;
}

}  // namespace pelora::platform
