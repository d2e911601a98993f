/*
 * Loads the executable's application icon resource, collapsing any load failure into an empty
 * result.
 */
#include "config/default_window_icon.h"

#include "platform/executable_icon.h"

namespace pelora::config {

std::optional<DefaultWindowIcon> load_default_window_icon() {
  auto icon = platform::load_executable_icon(application_icon_resource);
  if (!icon) return std::nullopt;
  return std::move(*icon);
}

}  // namespace pelora::config
