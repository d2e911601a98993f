#pragma once
// The byte stream between two starts of one application on POSIX systems: a
// sequence of frames, each the data kind and the data length (unsigned 64-bit,
// little-endian) followed by the data. A later start sends an optional frame
// with its foreground permission, then the hand-over message; the running
// start answers the message with one 64-bit word.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/framework/app.h"

namespace pelora::platform::posix {

inline constexpr std::size_t frame_header_size = 16;
// Outside the range of the hand-over message kinds.
inline constexpr std::uint64_t foreground_permission_kind = 0x10000;

std::string encode_frame(std::uint64_t kind, std::string_view data);
std::string encode_u64(std::uint64_t value);
std::uint64_t decode_u64(std::string_view eight_bytes);

// The permission's fields, NUL-separated: startup id, activation token, user
// time in decimal.
std::string encode_foreground_permission(const ForegroundPermission& permission);
std::optional<ForegroundPermission> decode_foreground_permission(std::string_view data);

// The permission this process was started with: DESKTOP_STARTUP_ID,
// XDG_ACTIVATION_TOKEN, and the user time that a startup id carries as
// "_TIME<n>". Nothing when the desktop gave none.
std::optional<ForegroundPermission> foreground_permission_from_environment();

// Cuts frames out of a stream as its bytes arrive.
class FrameReader {
 public:
  struct Frame {
    std::uint64_t kind = 0;
    std::string data;
  };
  enum class Status { incomplete, frame, too_large };

  explicit FrameReader(std::size_t max_data_size) : max_data_size_(max_data_size) {}

  void append(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole frame, if one has arrived. A frame announced larger than
  // the limit is too_large as soon as its header is read.
  Status next(Frame& frame);

 private:
  std::size_t max_data_size_;
  std::string buffer_;
};

}  // namespace pelora::platform::posix
