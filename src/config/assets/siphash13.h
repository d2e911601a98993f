#pragma once
// SipHash with 128-bit output. The asset table places and finds its paths with
// the 1-3 round variant; the rounds are parameters so that the same core can
// be checked against the published 2-4 vectors as well.

#include <cstdint>
#include <span>
#include <string_view>

namespace pelora::config {

// The two output words in the order they are finished.
struct SipHash128 {
  std::uint64_t first = 0;
  std::uint64_t second = 0;

  bool operator==(const SipHash128&) const = default;
};

SipHash128 siphash_128(std::span<const std::uint8_t> message, std::uint64_t k0, std::uint64_t k1,
                       int compression_rounds, int finalization_rounds);

inline SipHash128 siphash13_128(std::string_view message, std::uint64_t k0, std::uint64_t k1) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
  return siphash_128({bytes, message.size()}, k0, k1, 1, 3);
}

}  // namespace pelora::config
