#pragma once
// Turning a Windows icon into plain pixels.

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/framework/app.h"
#include "platform/framework/result.h"

namespace pelora::platform::win32 {

struct IconSize {
  std::uint32_t width;
  std::uint32_t height;
};

// The system's large-icon metrics, each that is not positive taken as 32.
IconSize large_icon_size(int metric_width, int metric_height);

// `width` x `height` pixels of `bitmap` as 32-bit values, rows top first, each
// pixel blue, green, red, fourth byte. Fails, with no partial pixels, unless
// every one of the `height` lines was copied.
Result<std::vector<std::uint8_t>> read_bitmap_pixels(HBITMAP bitmap, std::uint32_t width,
                                                     std::uint32_t height);

// The icon's picture as RGBA. A colour image without any alpha takes its
// transparency from the mask; a monochrome icon fails.
Result<AppContext::Icon> icon_pixels(HICON icon, std::uint32_t width, std::uint32_t height);

}  // namespace pelora::platform::win32
