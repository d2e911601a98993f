// Arbitrary payload bytes and key names through the argument reader. What it
// reads back must survive a round trip: a text or byte array that the reader
// accepts, written out as JSON again, reads back to the same value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/args/args.h"
#include "platform/text/json.h"

namespace {

using pelora::platform::ArgReader;
using pelora::platform::Payload;

Payload json_payload(std::string text) { return Payload{Payload::Kind::json, std::move(text)}; }

std::string object_with(const std::string& key, const std::string& value_json) {
  std::string text = "{";
  pelora::platform::append_json_string(text, key);
  return text + ":" + value_json + "}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool bytes_payload = input.ConsumeBool();
  const std::string key = input.ConsumeRandomLengthString(16);
  const std::string payload_text = input.ConsumeRemainingBytesAsString();
  const Payload payload{bytes_payload ? Payload::Kind::bytes : Payload::Kind::json, payload_text};

  {
    ArgReader args("fuzz", payload);
    if (auto text = args.string(key)) {
      std::string encoded;
      pelora::platform::append_json_string(encoded, *text);
      ArgReader again("fuzz", json_payload(object_with(key, encoded)));
      auto back = again.string(key);
      FUZZ_CHECK(static_cast<bool>(back) && *back == *text);
    }
  }
  {
    // A small limit, so that both the kept and the over-limit paths run.
    constexpr std::size_t limit = 16;
    ArgReader args("fuzz", payload);
    if (auto read = args.bytes(key, limit)) {
      FUZZ_CHECK(read->bytes.size() <= limit);
      FUZZ_CHECK(!read->over_limit || read->bytes.empty());
      if (!read->over_limit) {
        std::string encoded = "[";
        for (std::size_t i = 0; i < read->bytes.size(); ++i) {
          if (i) encoded += ',';
          encoded += std::to_string(read->bytes[i]);
        }
        encoded += "]";
        ArgReader again("fuzz", json_payload(object_with(key, encoded)));
        auto back = again.bytes(key, limit);
        FUZZ_CHECK(static_cast<bool>(back) && !back->over_limit && back->bytes == read->bytes);
      }
    }
  }
  {
    ArgReader args("fuzz", payload);
    if (auto port = args.u16(key)) {
      ArgReader again("fuzz", json_payload(object_with(key, std::to_string(*port))));
      auto back = again.u16(key);
      FUZZ_CHECK(static_cast<bool>(back) && *back == *port);
    }
  }
  return 0;
}
