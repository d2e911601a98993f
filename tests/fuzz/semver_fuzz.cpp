// A version that parses prints back as exactly the text it came from: the
// grammar has one spelling per version (no leading zeros, no blanks).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "platform/text/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto version = pelora::platform::parse_semantic_version(text);
  if (version) {
    FUZZ_CHECK(pelora::platform::to_string(*version) == text);
    auto again = pelora::platform::parse_semantic_version(pelora::platform::to_string(*version));
    FUZZ_CHECK(again && *again == *version);
  }
  return 0;
}
