// Turning icons into RGBA, on icons made pixel by pixel. This program has no
// icon resource of its own.

#include "platform/win32/icon_pixels.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/default_window_icon.h"
#include "test_icons.h"

namespace pelora::platform::win32 {
namespace {

using win32_testing::Bgra;
using win32_testing::make_icon;

TEST(LargeIconSize, ANonPositiveMetricBecomes32ForThatAxisOnly) {
  struct Case {
    int cx, cy;
    std::uint32_t width, height;
  } cases[] = {{32, 32, 32, 32}, {48, 40, 48, 40}, {0, 64, 32, 64},
               {64, -1, 64, 32}, {-5, 0, 32, 32},  {1, 1, 1, 1}};
  for (const Case& c : cases) {
    const IconSize size = large_icon_size(c.cx, c.cy);
    EXPECT_EQ(size.width, c.width) << c.cx << "x" << c.cy;
    EXPECT_EQ(size.height, c.height) << c.cx << "x" << c.cy;
  }
}

TEST(IconPixels, AlphaOfTheColourImageIsKeptExactlyAndTheMaskIgnored) {
  // Every pixel marked transparent in the mask: were the mask read, all
  // alpha would become 0.
  const std::vector<Bgra> colour = {{0x00, 0x00, 0xFF, 0xFF},
                                    {0x10, 0x20, 0x30, 0x80},
                                    {0x40, 0x50, 0x60, 0x01},
                                    {0x00, 0x00, 0x00, 0x00}};
  const auto icon = make_icon(2, 2, colour, {true, true, true, true});
  ASSERT_TRUE(icon);

  const auto pixels = icon_pixels(icon.get(), 2, 2);
  ASSERT_TRUE(pixels) << pixels.error();
  EXPECT_EQ(pixels->width, 2u);
  EXPECT_EQ(pixels->height, 2u);
  const std::vector<std::uint8_t> expected = {0xFF, 0x00, 0x00, 0xFF, 0x30, 0x20, 0x10, 0x80,
                                              0x60, 0x50, 0x40, 0x01, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(pixels->rgba, expected);
}

TEST(IconPixels, AnOpaqueRedPixelIsFF0000FF) {
  const auto icon = make_icon(1, 1, {{0x00, 0x00, 0xFF, 0xFF}}, {false});
  ASSERT_TRUE(icon);
  const auto pixels = icon_pixels(icon.get(), 1, 1);
  ASSERT_TRUE(pixels) << pixels.error();
  EXPECT_EQ(pixels->rgba, (std::vector<std::uint8_t>{0xFF, 0x00, 0x00, 0xFF}));
}

TEST(IconPixels, AColourImageWithoutAlphaTakesItFromTheMask) {
  // Also a 32-bit image that is fully transparent: every alpha byte is 0.
  const std::vector<Bgra> colour = {{0x00, 0x00, 0xFF, 0x00},
                                    {0x00, 0xFF, 0x00, 0x00},
                                    {0xFF, 0x00, 0x00, 0x00},
                                    {0x11, 0x22, 0x33, 0x00}};
  const auto icon = make_icon(2, 2, colour, {false, true, true, false});
  ASSERT_TRUE(icon);

  const auto pixels = icon_pixels(icon.get(), 2, 2);
  ASSERT_TRUE(pixels) << pixels.error();
  // Black in the mask is opaque, white transparent; colours stay, as RGB.
  const std::vector<std::uint8_t> expected = {0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00,
                                              0x00, 0x00, 0xFF, 0x00, 0x33, 0x22, 0x11, 0xFF};
  EXPECT_EQ(pixels->rgba, expected);
}

TEST(IconPixels, AMonochromeIconIsNotSupported) {
  // A monochrome icon is one double-height mask: AND image over XOR image.
  const std::vector<std::uint8_t> bits(2 * 2 * 2, 0);
  const UniqueGdiObject mask(::CreateBitmap(2, 4, 1, 1, bits.data()));
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = static_cast<HBITMAP>(mask.get());
  const UniqueIcon icon(::CreateIconIndirect(&info));
  ASSERT_TRUE(icon);

  const auto pixels = icon_pixels(icon.get(), 2, 2);
  ASSERT_FALSE(pixels);
  EXPECT_NE(pixels.error().find("monochrome icons are not supported"), std::string::npos)
      << pixels.error();
}

TEST(ReadBitmapPixels, FailsWithoutPartialPixelsWhenFewerLinesAreCopied) {
  const std::uint8_t two_lines[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const UniqueGdiObject bitmap(::CreateBitmap(2, 2, 1, 32, two_lines));
  ASSERT_TRUE(bitmap);
  const auto all = read_bitmap_pixels(static_cast<HBITMAP>(bitmap.get()), 2, 2);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->size(), 16u);
  EXPECT_EQ(std::memcmp(all->data(), two_lines, 16), 0);

  // Four lines asked of a bitmap that has two.
  EXPECT_FALSE(read_bitmap_pixels(static_cast<HBITMAP>(bitmap.get()), 2, 4));
  // No bitmap at all: nothing is copied.
  EXPECT_FALSE(read_bitmap_pixels(nullptr, 2, 2));
}

TEST(DefaultWindowIcon, AProgramWithoutTheIconResourceHasNone) {
  EXPECT_FALSE(config::load_default_window_icon().has_value());
}

}  // namespace
}  // namespace pelora::platform::win32
