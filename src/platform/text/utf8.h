#pragma once
// UTF-8 validation shared by everything that hands text on to a page, a peer
// or another process.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelora::platform {

// At s[i]: the length of a complete, valid character (`valid`), or else of
// the longest prefix that could still have begun one (at least 1). Overlong
// forms, surrogates and values above U+10FFFF are invalid.
struct Utf8Prefix {
  std::size_t length = 1;
  bool valid = false;
};
Utf8Prefix utf8_prefix(std::string_view s, std::size_t i);

// Replaces every maximal invalid subpart with U+FFFD, as browsers decode.
std::string utf8_lossy(std::string_view bytes);

inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

}  // namespace pelora::platform
