#pragma once
// Icons made in memory, pixel by pixel, for the icon tests.

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/win32/unique_handle.h"

namespace pelora::win32_testing {

struct Bgra {
  std::uint8_t b, g, r, a;
};

// A top-down 32-bit colour image, and a mask where `transparent[i]` marks
// pixel i white (transparent).
inline platform::win32::UniqueIcon make_icon(int width, int height, const std::vector<Bgra>& colour,
                                             const std::vector<bool>& transparent) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  platform::win32::UniqueGdiObject colour_bitmap(
      ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour_bitmap || bits == nullptr) return {};
  std::memcpy(bits, colour.data(), colour.size() * sizeof(Bgra));

  // Monochrome rows are padded to 16 bits; a set bit is white.
  const int stride = ((width + 15) / 16) * 2;
  std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>(stride) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (transparent[static_cast<std::size_t>(y * width + x)]) {
        mask_bits[static_cast<std::size_t>(y * stride + x / 8)] |=
            static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  platform::win32::UniqueGdiObject mask_bitmap(
      ::CreateBitmap(width, height, 1, 1, mask_bits.data()));
  if (!mask_bitmap) return {};

  ICONINFO icon{};
  icon.fIcon = TRUE;
  icon.hbmMask = static_cast<HBITMAP>(mask_bitmap.get());
  icon.hbmColor = static_cast<HBITMAP>(colour_bitmap.get());
  return platform::win32::UniqueIcon(::CreateIconIndirect(&icon));
}

}  // namespace pelora::win32_testing
