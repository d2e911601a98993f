// This program carries the application icon as the shipped program does.

#include "config/default_window_icon.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>

namespace pelora::config {
namespace {

// PELORA_EXPECTED_ICON_32 names a file of raw RGBA bytes, four per pixel, row by row.
std::vector<std::uint8_t> expected_32x32() {
  std::ifstream in(PELORA_EXPECTED_ICON_32, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DefaultWindowIcon, IsTheApplicationIconAsRgbaOfTheSystemsLargeIconSize) {
  const auto icon = load_default_window_icon();
  ASSERT_TRUE(icon.has_value());
  const int width = ::GetSystemMetrics(SM_CXICON);
  const int height = ::GetSystemMetrics(SM_CYICON);
  // A non-positive metric falls back to 32 for that axis only.
  EXPECT_EQ(icon->width, static_cast<std::uint32_t>(width > 0 ? width : 32));
  EXPECT_EQ(icon->height, static_cast<std::uint32_t>(height > 0 ? height : 32));
  // Four bytes per pixel, so a 32 x 32 icon has 32 * 32 * 4 = 4096 bytes.
  ASSERT_EQ(icon->rgba.size(), std::size_t{icon->width} * icon->height * 4);

  // The reference file holds only the 32 x 32 image, so other system sizes are checked by size
  // alone.
  if (icon->width != 32 || icon->height != 32) GTEST_SKIP() << "compared at 32 x 32 only";
  // The group's own 32 x 32 image, alpha included, half-transparent edge
  // pixels too.
  const std::vector<std::uint8_t> expected = expected_32x32();
  ASSERT_EQ(expected.size(), icon->rgba.size());
  // Each step of 4 compares one whole pixel. Byte 132 is pixel 33, which the message reports as x
  // 1, y 1.
  for (std::size_t i = 0; i < expected.size(); i += 4) {
    ASSERT_EQ(std::vector<std::uint8_t>(icon->rgba.begin() + i, icon->rgba.begin() + i + 4),
              std::vector<std::uint8_t>(expected.begin() + i, expected.begin() + i + 4))
        << "pixel " << i / 4 << " (x " << (i / 4) % 32 << ", y " << (i / 4) / 32 << ")";
  }
}

TEST(DefaultWindowIcon, TheResourceIsAnEnglishUsIconGroup) {
  // A null module is this program's own executable, so the test fails if the icon group carries
  // another language.
  const HRSRC group =
      ::FindResourceExW(nullptr, RT_GROUP_ICON, MAKEINTRESOURCEW(application_icon_resource),
                        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  ASSERT_NE(group, nullptr);
  // The directory lists seven images.
  const HGLOBAL loaded = ::LoadResource(nullptr, group);
  ASSERT_NE(loaded, nullptr);
  // A group icon resource begins with three 16-bit fields (reserved, type, count), so header[2] is
  // the number of images.
  const auto* header = static_cast<const std::uint16_t*>(::LockResource(loaded));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header[2], 7);
}

}  // namespace
}  // namespace pelora::config
