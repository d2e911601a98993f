// Pattern texts and addresses together. A pattern that compiles, compiled
// again from its own canonical components, gives the same components and the
// same verdict on the address. Component patterns given one by one lose one
// leading '?' (search) or '#' (hash) and one trailing ':' (protocol), so those
// go back on before the second compile.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/url/url.h"
#include "platform/patterns/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora::platform;
  FuzzedDataProvider input(data, size);
  const std::string pattern_text = input.ConsumeRandomLengthString(128);
  const std::string address = input.ConsumeRemainingBytesAsString();

  auto init = parse_url_pattern_string(pattern_text);
  if (!init) return 0;
  auto pattern = UrlPattern::compile(*init);
  if (!pattern) return 0;

  UrlPatternInit canonical;
  for (UrlComponent component : all_url_components) {
    canonical[component] = pattern->pattern(component);
  }
  *canonical[UrlComponent::protocol] += ':';
  canonical[UrlComponent::search] = '?' + *canonical[UrlComponent::search];
  canonical[UrlComponent::hash] = '#' + *canonical[UrlComponent::hash];
  auto recompiled = UrlPattern::compile(canonical);
  FUZZ_CHECK(static_cast<bool>(recompiled));
  for (UrlComponent component : all_url_components) {
    FUZZ_CHECK(recompiled->pattern(component) == pattern->pattern(component));
  }
  if (auto url = parse_url(address)) {
    FUZZ_CHECK(pattern->matches(*url) == recompiled->matches(*url));
  }
  return 0;
}
