#pragma once
// The text a test expects for a system error, written out here rather than
// taken from the code under test, so that the format itself is checked.

#include <cstring>
#include <string>

namespace pelora::testing_support {

inline std::string system_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace pelora::testing_support
