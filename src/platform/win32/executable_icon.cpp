/*
 * Loads the running executable's icon resource at the system's large-icon size and converts it to
 * RGBA pixels. A failure to get the module, load the image or convert it comes back as an error
 * carrying the system's message.
 */
#include "platform/executable_icon.h"

#include <windows.h>

#include "platform/win32/icon_pixels.h"
#include "platform/win32/os_error.h"
#include "platform/win32/unique_handle.h"

namespace pelora::platform {

Result<AppContext::Icon> load_executable_icon(std::uint16_t resource_id) {
  // Metrics that are not positive become 32, so a zero size never reaches LoadImageW.
  const win32::IconSize size =
      win32::large_icon_size(::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON));
  const HMODULE module = ::GetModuleHandleW(nullptr);
  if (module == nullptr) return make_error(win32::last_error_text());

  // Windows picks the best-fitting image of the group for this size.
  const win32::UniqueIcon icon(static_cast<HICON>(
      ::LoadImageW(module, MAKEINTRESOURCEW(resource_id), IMAGE_ICON, static_cast<int>(size.width),
                   static_cast<int>(size.height), LR_DEFAULTCOLOR)));
  if (!icon) return make_error(win32::last_error_text());
  return win32::icon_pixels(icon.get(), size.width, size.height);
}

}  // namespace pelora::platform
