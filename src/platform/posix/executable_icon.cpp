#include "platform/executable_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <optional>
#include <span>

#include "platform/posix/icon_resources.h"

namespace pelora::platform {
namespace {

// Windows' large-icon size at the standard pixel density: the windows show
// the same picture on both systems.
constexpr std::uint32_t large_icon_size = 32;

struct PixbufUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, PixbufUnref>;

std::uint32_t read_u16(std::span<const unsigned char> bytes, std::size_t at) {
  return bytes[at] | (bytes[at + 1] << 8);
}
std::uint32_t read_u32(std::span<const unsigned char> bytes, std::size_t at) {
  return read_u16(bytes, at) | (read_u16(bytes, at + 2) << 16);
}

std::optional<std::span<const unsigned char>> find_resource(std::uint16_t id) {
  if (executable_icon_resources == nullptr) return std::nullopt;
  for (const auto* entry = executable_icon_resources; entry->id != 0; ++entry) {
    if (entry->id == id) return std::span<const unsigned char>(entry->data, entry->size);
  }
  return std::nullopt;
}

// Whether an image of `edge` pixels fits `size` better than one of `best`:
// big enough beats too small; among big enough ones the smaller, among too
// small ones the larger.
bool fits_better(std::uint32_t edge, std::uint32_t best, std::uint32_t size) {
  const bool big_enough = edge >= size;
  if (big_enough != (best >= size)) return big_enough;
  return big_enough ? edge < best : edge > best;
}

// The image of the .ico file that fits `size` best, as Windows chooses: the
// same size, else the smallest larger one, else the largest.
Result<std::span<const unsigned char>> best_image(std::span<const unsigned char> ico,
                                                  std::uint32_t size) {
  if (ico.size() < 6 || read_u16(ico, 0) != 0 || read_u16(ico, 2) != 1) {
    return make_error("the icon resource is not an icon file");
  }
  const std::size_t count = read_u16(ico, 4);
  std::optional<std::span<const unsigned char>> best;
  std::uint32_t best_size = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    if (entry + 16 > ico.size()) break;
    const std::uint32_t edge = ico[entry] == 0 ? 256 : ico[entry];  // 0 stands for 256
    const std::uint32_t length = read_u32(ico, entry + 8);
    const std::uint32_t offset = read_u32(ico, entry + 12);
    if (offset > ico.size() || length > ico.size() - offset) continue;
    if (!best || fits_better(edge, best_size, size)) {
      best = ico.subspan(offset, length);
      best_size = edge;
    }
  }
  if (!best) return make_error("the icon file holds no image");
  return *best;
}

}  // namespace

Result<AppContext::Icon> load_executable_icon(std::uint16_t resource_id) {
  const auto ico = find_resource(resource_id);
  if (!ico) return make_error("the program has no icon resource " + std::to_string(resource_id));
  auto image = best_image(*ico, large_icon_size);
  if (!image) return std::move(image).take_error();

  // The images are PNG or BMP data; the toolkit's image loader reads both.
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader.get(), image->data(), image->size(), &error);
  // A loader is closed once in any case; after a failed write its own error
  // is of no interest.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
  if (!written || !closed) {
    std::string reason = error ? error->message : "unreadable image";
    if (error) g_error_free(error);
    return make_error("the icon image cannot be read: " + reason);
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (decoded == nullptr) return make_error("the icon image cannot be read");

  GObjectPtr<GdkPixbuf> with_alpha(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  GObjectPtr<GdkPixbuf> sized(gdk_pixbuf_scale_simple(with_alpha.get(), large_icon_size,
                                                      large_icon_size, GDK_INTERP_BILINEAR));
  if (!sized) return make_error("the icon image cannot be scaled");

  AppContext::Icon icon{.width = large_icon_size, .height = large_icon_size, .rgba = {}};
  icon.rgba.resize(std::size_t{large_icon_size} * large_icon_size * 4);
  const guchar* pixels = gdk_pixbuf_read_pixels(sized.get());
  const int stride = gdk_pixbuf_get_rowstride(sized.get());
  for (std::uint32_t row = 0; row < large_icon_size; ++row) {
    std::memcpy(icon.rgba.data() + std::size_t{row} * large_icon_size * 4,
                pixels + static_cast<std::size_t>(row) * stride, std::size_t{large_icon_size} * 4);
  }
  return icon;
}

}  // namespace pelora::platform
