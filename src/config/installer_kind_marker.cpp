#include "config/installer_kind_marker.h"

#include "platform/framework/builtin_commands.h"

namespace pelora::config {
namespace {

// Not const: the packaging step overwrites these bytes in place.
char marker_bytes[platform::installer_kind_marker_length + 1] = "__INSTALLER_KIND_NSIS______";

static_assert(sizeof marker_bytes == platform::installer_kind_marker_length + 1);

}  // namespace

std::string installer_kind_marker() {
  const volatile char* bytes = marker_bytes;
  std::string text(platform::installer_kind_marker_length, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = bytes[i];
  return text;
}

}  // namespace pelora::config
