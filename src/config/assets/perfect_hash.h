#pragma once
// The compile-time perfect hash that places each embedded path in a slot of
// its own: one SipHash of the path picks a displacement pair, which then picks
// the slot. The same computation places the paths at build time and finds
// them at run time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pelora::config {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

// The three 32-bit parts of a path's hash that the placement uses.
struct PathHash {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};

PathHash hash_path(std::string_view path, std::uint64_t hash_key);

// The slot of a hashed path among `entry_count` slots under the given
// displacements; nothing when the table has no displacements or no slots.
std::optional<std::size_t> slot_for(const PathHash& hash,
                                    std::span<const Displacement> displacements,
                                    std::size_t entry_count);

template <class Value>
struct PerfectHashEntry {
  std::string_view path;
  Value value;
};

// A constant map from path to value whose entries stand in their slots.
template <class Value>
struct PerfectHashMap {
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const PerfectHashEntry<Value>> entries;

  // The entry stored for exactly this path (same bytes, same length), or null.
  const PerfectHashEntry<Value>* find(std::string_view path) const {
    if (displacements.empty()) return nullptr;
    const auto slot = slot_for(hash_path(path, hash_key), displacements, entries.size());
    if (!slot) return nullptr;
    const auto& entry = entries[*slot];
    return entry.path == path ? &entry : nullptr;
  }
};

}  // namespace pelora::config
