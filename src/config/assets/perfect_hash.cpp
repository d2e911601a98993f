/*
 * Turns a path into its table slot: a keyed SipHash-1-3 is split into three 32-bit parts, and one
 * part picks a displacement pair that mixes the other two.
 */
#include "config/assets/perfect_hash.h"

#include "config/assets/siphash13.h"

namespace pelora::config {

PathHash hash_path(std::string_view path, std::uint64_t hash_key) {
  const SipHash128 hash = siphash13_128(path, 0, hash_key);
  // g is the high half of the first word, f1 its low half, and f2 the low half of the second word.
  return PathHash{static_cast<std::uint32_t>(hash.first >> 32),
                  static_cast<std::uint32_t>(hash.first), static_cast<std::uint32_t>(hash.second)};
}

std::optional<std::size_t> slot_for(const PathHash& hash,
                                    std::span<const Displacement> displacements,
                                    std::size_t entry_count) {
  if (displacements.empty() || entry_count == 0) return std::nullopt;
  const Displacement& d = displacements[hash.g % displacements.size()];
  // Unsigned 32-bit arithmetic wraps, which is the placement's modulo 2^32.
  const std::uint32_t mixed = hash.f2 + d.d2 + hash.f1 * d.d1;
  // For example, f1=3, f2=5, d1=2, d2=1 with 4 entries gives 5+1+3·2=12, so slot 0.
  return mixed % entry_count;
}

}  // namespace pelora::config
