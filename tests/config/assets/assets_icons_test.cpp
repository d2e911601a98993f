// The logo and the application icons are the PNG images the shell declares.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets_test_files.h"

namespace pelora::config {
namespace {

using testing::source_file;

// Fields read from a PNG's IHDR chunk; all are zero when the data is not a PNG.
struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
};

// Reads the most significant byte first, as PNG stores its integers: 00 00 00 C0 gives 192.
std::uint32_t big_endian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
// Reads the least significant byte first, as the ICO header and its directory store their numbers.
std::uint32_t little_endian32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
std::uint16_t little_endian16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The header of a PNG that starts at `data`, or a zero header if it is none.
PngHeader png_header(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Needs 33 bytes: an 8-byte signature, then IHDR's 4-byte length, 4-byte type, 13 data bytes and
  // 4-byte CRC; the type sits at bytes 12 to 15.
  if (size < 33 || !std::equal(std::begin(kSignature), std::end(kSignature), data) ||
      std::string(data + 12, data + 16) != "IHDR") {
    return {};
  }
  // Width at byte 16, height at 20, bit depth at 24, colour type at 25 and interlace at 28;
  // compression and filter at 26 and 27 are not checked.
  return {big_endian32(data + 16), big_endian32(data + 20), data[24], data[25], data[28]};
}

// Requires a square image with 8 bits per channel, colour type 6 (truecolour with alpha), and no
// interlacing.
void expect_rgba_png(const std::vector<std::uint8_t>& file, std::uint32_t size,
                     const std::string& name) {
  const PngHeader header = png_header(file.data(), file.size());
  EXPECT_EQ(header.width, size) << name;
  EXPECT_EQ(header.height, size) << name;
  EXPECT_EQ(header.bit_depth, 8) << name;
  EXPECT_EQ(header.colour_type, 6) << name << " is not RGBA";
  EXPECT_EQ(header.interlace, 0) << name;
}

TEST(FrontendImages, LogoIs192PixelRgbaPng) {
  expect_rgba_png(source_file("dist/logo.png"), 192, "dist/logo.png");
}

TEST(FrontendImages, PackagingIconsHaveTheirSizes) {
  expect_rgba_png(source_file("icons/32x32.png"), 32, "icons/32x32.png");
  expect_rgba_png(source_file("icons/128x128.png"), 128, "icons/128x128.png");
  expect_rgba_png(source_file("icons/128x128@2x.png"), 256, "icons/128x128@2x.png");
}

TEST(FrontendImages, IconFileHoldsSeven32BitPngImages) {
  const auto ico = source_file("icons/icon.ico");
  ASSERT_GE(ico.size(), 6u);
  // An ICO header is a reserved word of 0, a type of 1 and an image count.
  EXPECT_EQ(little_endian16(ico.data()), 0);
  EXPECT_EQ(little_endian16(ico.data() + 2), 1) << "not an icon";
  const std::uint32_t sizes[] = {16, 24, 32, 48, 64, 128, 256};
  ASSERT_EQ(little_endian16(ico.data() + 4), std::size(sizes));
  // Six header bytes, then 16 per directory entry: 6 + 16 * 7 = 118 bytes before any image data.
  ASSERT_GE(ico.size(), 6u + 16u * std::size(sizes));

  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const std::uint8_t* entry = ico.data() + 6 + 16 * i;
    const std::uint32_t size = sizes[i];
    EXPECT_EQ(entry[0], size % 256) << size;  // 256 is written as 0
    // The height byte follows the same rule as the width byte.
    EXPECT_EQ(entry[1], size % 256) << size;
    EXPECT_EQ(little_endian16(entry + 4), 1) << size << " planes";
    EXPECT_EQ(little_endian16(entry + 6), 32) << size << " bits per pixel";
    const std::uint32_t length = little_endian32(entry + 8);
    const std::uint32_t offset = little_endian32(entry + 12);
    // The sum is done in 64 bits so that a large offset plus length cannot wrap around and pass
    // the check.
    ASSERT_LE(std::uint64_t{offset} + length, ico.size()) << size;
    const std::vector<std::uint8_t> image(ico.begin() + offset, ico.begin() + offset + length);
    // Each stored image must itself be a PNG of the listed size.
    expect_rgba_png(image, size, "icon.ico image " + std::to_string(size));
  }
}

}  // namespace
}  // namespace pelora::config
