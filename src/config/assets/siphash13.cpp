/*
 * Computes a 128-bit SipHash with caller-chosen round counts. The key seeds four state words, and
 * each 8-byte little-endian word of the message is absorbed with compression rounds. Two
 * finalisation passes then each produce one 64-bit output word.
 */
#include "config/assets/siphash13.h"

#include <bit>

namespace pelora::config {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void rounds(int count) {
    for (int i = 0; i < count; ++i) round();
  }

  void absorb(std::uint64_t word, int compression_rounds) {
    v3 ^= word;
    rounds(compression_rounds);
    v0 ^= word;
  }

  std::uint64_t digest() const { return v0 ^ v1 ^ v2 ^ v3; }
};

std::uint64_t load_le(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t word = 0;
  // Little-endian on any host; bytes past count stay zero.
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
  return word;
}

}  // namespace

SipHash128 siphash_128(std::span<const std::uint8_t> message, std::uint64_t k0, std::uint64_t k1,
                       int compression_rounds, int finalization_rounds) {
  SipState state{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                 k1 ^ 0x7465646279746573ULL};
  state.v1 ^= 0xee;  // the 128-bit variant's domain separation

  const std::size_t full_words = message.size() / 8;
  for (std::size_t i = 0; i < full_words; ++i) {
    state.absorb(load_le(message.data() + 8 * i, 8), compression_rounds);
  }
  const std::size_t tail = message.size() % 8;
  // The final block always exists and holds the 0–7 leftover bytes, so an empty message still
  // absorbs one word.
  std::uint64_t last = load_le(message.data() + 8 * full_words, tail);
  // The top byte carries the message length modulo 256; for example, 11 bytes give one full word
  // and a last word of 3 bytes with 11 in its top byte.
  last |= std::uint64_t{message.size() & 0xff} << 56;
  state.absorb(last, compression_rounds);

  state.v2 ^= 0xee;
  state.rounds(finalization_rounds);
  SipHash128 result;
  result.first = state.digest();
  state.v1 ^= 0xdd;
  state.rounds(finalization_rounds);
  result.second = state.digest();
  return result;
}

}  // namespace pelora::config
