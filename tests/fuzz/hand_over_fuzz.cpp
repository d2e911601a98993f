// The hand-over decoder takes whatever another process sends. Any message of
// either kind decodes without harm, and a message we encode decodes to
// exactly the fields it was made from.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/single_instance.h"
#include "platform/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora::platform;
  FuzzedDataProvider input(data, size);
  const std::uint64_t kind = input.ConsumeIntegralInRange<std::uint64_t>(1540, 1545);
  const std::string raw = input.ConsumeRemainingBytesAsString();

  auto decoded = decode_hand_over(kind, raw);
  FUZZ_CHECK(decoded.has_value() == (kind == hand_over_kind || kind == legacy_hand_over_kind));

  // Split the same bytes into fields of our own and send them round.
  std::vector<std::string> fields(1);
  for (char c : raw) {
    if (c == '\0') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  const std::string working_directory = fields.front();
  const std::vector<std::string> args(fields.begin() + 1, fields.end());
  auto round = decode_hand_over(hand_over_kind, encode_hand_over(working_directory, args));
  FUZZ_CHECK(static_cast<bool>(round));
  FUZZ_CHECK(round->working_directory == utf8_lossy(working_directory));
  FUZZ_CHECK(round->args.size() == args.size());
  for (std::size_t i = 0; i < args.size(); ++i) FUZZ_CHECK(round->args[i] == utf8_lossy(args[i]));
  return 0;
}
