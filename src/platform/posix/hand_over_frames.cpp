/*
 * Encodes and decodes the hand-over byte stream. put_u64 and decode_u64 write and read
 * little-endian 64-bit words, and encode_frame puts the kind and the length ahead of the data.
 * FrameReader buffers arriving bytes and cuts whole frames off the front. The foreground
 * permission travels as NUL-separated text: it is built from the environment on the sending side
 * and parsed back on the receiving side, where a malformed payload yields nothing.
 */
#include "platform/posix/hand_over_frames.h"

#include <charconv>
#include <cstdlib>

namespace pelora::platform::posix {
namespace {

void put_u64(std::string& out, std::uint64_t value) {
  // Lowest byte first: 0x0102 becomes the bytes 02 01 00 00 00 00 00 00.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string environment_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::optional<std::uint32_t> parse_u32(std::string_view digits) {
  // libstdc++'s from_chars reads the first character before it looks at the
  // end, so an empty text at the end of a buffer must not reach it.
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The time of the user's action that a startup id may end with.
std::uint32_t user_time_of(std::string_view startup_id) {
  const std::size_t at = startup_id.rfind("_TIME");
  if (at == std::string_view::npos) return 0;
  // Skips the five letters of "_TIME" at its last occurrence: "abc_TIME1234" gives 1234. No digits
  // there, or a number too large for 32 bits, gives 0.
  return parse_u32(startup_id.substr(at + 5)).value_or(0);
}

}  // namespace

std::string encode_frame(std::uint64_t kind, std::string_view data) {
  std::string out;
  out.reserve(frame_header_size + data.size());
  put_u64(out, kind);
  put_u64(out, data.size());
  out.append(data);
  return out;
}

std::string encode_u64(std::uint64_t value) {
  std::string out;
  put_u64(out, value);
  return out;
}

std::uint64_t decode_u64(std::string_view eight_bytes) {
  std::uint64_t value = 0;
  // Indexes bytes 0 to 7, so the view must hold at least eight bytes; the last byte is the most
  // significant.
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(eight_bytes[i]);
  return value;
}

std::string encode_foreground_permission(const ForegroundPermission& permission) {
  std::string data = permission.startup_id;
  data.push_back('\0');
  data += permission.activation_token;
  data.push_back('\0');
  data += std::to_string(permission.user_time);
  return data;
}

std::optional<ForegroundPermission> decode_foreground_permission(std::string_view data) {
  const std::size_t first = data.find('\0');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = data.find('\0', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // Everything after the second NUL must be digits; a third NUL or an empty time makes parse_u32
  // fail.
  const auto user_time = parse_u32(data.substr(second + 1));
  if (!user_time) return std::nullopt;
  return ForegroundPermission{std::string(data.substr(0, first)),
                              std::string(data.substr(first + 1, second - first - 1)), *user_time};
}

std::optional<ForegroundPermission> foreground_permission_from_environment() {
  ForegroundPermission permission{environment_text("DESKTOP_STARTUP_ID"),
                                  environment_text("XDG_ACTIVATION_TOKEN"), 0};
  if (permission.startup_id.empty() && permission.activation_token.empty()) return std::nullopt;
  permission.user_time = user_time_of(permission.startup_id);
  return permission;
}

FrameReader::Status FrameReader::next(Frame& frame) {
  if (buffer_.size() < frame_header_size) return Status::incomplete;
  const std::string_view view(buffer_);
  const std::uint64_t length = decode_u64(view.substr(8, 8));
  // The length is checked before waiting for the data, so a frame announced over the limit ends
  // the stream without being buffered.
  if (length > max_data_size_) return Status::too_large;
  // A header announcing 10 bytes with only 6 buffered stays incomplete until 4 more arrive.
  if (buffer_.size() - frame_header_size < length) return Status::incomplete;
  frame.kind = decode_u64(view.substr(0, 8));
  frame.data.assign(view.substr(frame_header_size, length));
  // Drops the consumed frame, so the next call starts at the following header.
  buffer_.erase(0, frame_header_size + length);
  return Status::frame;
}

}  // namespace pelora::platform::posix
