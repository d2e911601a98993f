#pragma once
// The icon resources of a program built for this system: .ico files that the
// build compiles into the executable (cmake/icon_resource.cmake), found by
// number as Windows finds an icon group.

#include <cstddef>
#include <cstdint>

namespace pelora::platform::posix {

struct IconResource {
  std::uint16_t id;  // 0 ends the table
  const unsigned char* data;
  std::size_t size;
};

}  // namespace pelora::platform::posix

// Defined only in executables that carry icon resources; elsewhere it stays
// null, as a program without resources has none to find.
extern "C" __attribute__((weak))
const pelora::platform::posix::IconResource executable_icon_resources[];
