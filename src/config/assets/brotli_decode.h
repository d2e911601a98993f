#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pelora::config {

// Decodes exactly one complete Brotli stream. A damaged or truncated stream,
// or bytes left over after the stream's end, yield nothing rather than a
// partial file.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace pelora::config
