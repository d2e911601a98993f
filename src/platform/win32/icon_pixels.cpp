/*
 * Converts a Windows icon into top-down RGBA pixels. icon_pixels gets the icon's colour and mask
 * bitmaps from GetIconInfo and reads the colour one through read_bitmap_pixels as 32-bit BGRA.
 * When every alpha byte is zero, it fills alpha from the mask, and then it swaps blue and red.
 * Failures carry the thread's last error, or E_FAIL's text when none was set.
 */
#include "platform/win32/icon_pixels.h"

#include <algorithm>

#include "platform/win32/os_error.h"
#include "platform/win32/unique_handle.h"

namespace pelora::platform::win32 {
namespace {

// HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)
constexpr std::uint32_t not_supported = 0x80070032;

std::string last_error_or_generic() {
  const DWORD code = ::GetLastError();
  // If nothing set an error, E_FAIL is reported so that the message never describes success.
  return os_error_text(code != ERROR_SUCCESS ? code : static_cast<DWORD>(E_FAIL));
}

bool is_bitmap(HBITMAP bitmap) {
  return bitmap != nullptr && bitmap != reinterpret_cast<HBITMAP>(-1);
}

}  // namespace

IconSize large_icon_size(int metric_width, int metric_height) {
  return {metric_width > 0 ? static_cast<std::uint32_t>(metric_width) : 32u,
          metric_height > 0 ? static_cast<std::uint32_t>(metric_height) : 32u};
}

Result<std::vector<std::uint8_t>> read_bitmap_pixels(HBITMAP bitmap, std::uint32_t width,
                                                     std::uint32_t height) {
  // Four bytes per pixel, multiplied in 64 bits so the product does not wrap in 32; for example,
  // 32 x 32 gives 4096 bytes.
  std::vector<std::uint8_t> pixels(std::uint64_t{width} * height * 4, 0);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // rows top first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;

  int copied = 0;
  {
    const UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
    ::SetLastError(ERROR_SUCCESS);
    // GetDIBits converts the bitmap to the layout described in info and returns the number of
    // lines copied, or 0 on failure.
    copied = ::GetDIBits(dc.get(), bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
  }
  if (copied < 0 || static_cast<std::uint32_t>(copied) != height) {
    return make_error(last_error_or_generic());
  }
  return pixels;
}

Result<AppContext::Icon> icon_pixels(HICON icon, std::uint32_t width, std::uint32_t height) {
  ICONINFO info{};
  if (!::GetIconInfo(icon, &info)) return make_error(last_error_or_generic());
  // Both bitmaps are ours now; the mask goes after the colour image.
  const UniqueGdiObject mask(info.hbmMask);
  const UniqueGdiObject colour(info.hbmColor);
  if (!is_bitmap(info.hbmColor)) {
    return make_error(os_error_text(not_supported) + ": monochrome icons are not supported");
  }

  auto pixels = read_bitmap_pixels(info.hbmColor, width, height);
  if (!pixels) return std::move(pixels).take_error();
  std::vector<std::uint8_t>& bgra = *pixels;

  const bool has_alpha = [&] {
    // Alpha is the fourth byte of each pixel, and a single nonzero one means the image carries its
    // own transparency.
    for (std::size_t i = 3; i < bgra.size(); i += 4) {
      if (bgra[i] != 0) return true;
    }
    return false;
  }();
  if (!has_alpha) {
    auto mask_pixels = read_bitmap_pixels(info.hbmMask, width, height);
    if (!mask_pixels) return std::move(mask_pixels).take_error();
    // Only pixels present in both buffers are visited. Each mask pixel is judged by its first
    // byte.
    const std::size_t count = std::min(bgra.size(), mask_pixels->size()) / 4;
    for (std::size_t i = 0; i < count; ++i) {
      // Black in the mask is opaque, white transparent.
      bgra[i * 4 + 3] = (*mask_pixels)[i * 4] == 0 ? 255 : 0;
    }
  }
  // Swapping bytes 0 and 2 of each pixel turns BGRA into RGBA; for example, 10, 20, 30, 255
  // becomes 30, 20, 10, 255.
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);

  return AppContext::Icon{.width = width, .height = height, .rgba = std::move(bgra)};
}

}  // namespace pelora::platform::win32
