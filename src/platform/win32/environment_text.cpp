#include "platform/environment.h"
#include "platform/win32/environment_value.h"
#include "platform/win32/wide_text.h"

namespace pelora::platform {

std::optional<std::string> environment_text(std::string_view name) {
  const std::optional<std::wstring> value = win32::environment_value(name);
  if (!value) return std::nullopt;
  // A lone surrogate makes the value no text at all here, not a replaced one.
  return win32::to_utf8(*value);
}

}  // namespace pelora::platform
