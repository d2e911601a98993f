// Arbitrary patterns and subjects; and every valid subject, escaped
// character by character, must match itself and nothing longer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/patterns/glob.h"
#include "platform/text/utf8.h"

namespace {

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Escaping every byte that starts a character keeps multi-byte
    // sequences whole.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pelora::platform::GlobPattern;
  FuzzedDataProvider input(data, size);
  const std::string pattern = input.ConsumeRandomLengthString(64);
  const std::string subject = input.ConsumeRemainingBytesAsString();

  if (auto compiled = GlobPattern::compile(pattern)) static_cast<void>(compiled->matches(subject));

  if (pelora::platform::utf8_lossy(subject) == subject) {
    auto literal = GlobPattern::compile(escaped(subject));
    FUZZ_CHECK(static_cast<bool>(literal));
    FUZZ_CHECK(literal->matches(subject));
    FUZZ_CHECK(!literal->matches(subject + "x"));
    auto any = GlobPattern::compile("*");
    FUZZ_CHECK(any && any->matches(subject));
  }
  return 0;
}
