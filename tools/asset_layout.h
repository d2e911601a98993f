#pragma once
// Places the embedded paths in the slots of the perfect hash.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/assets/perfect_hash.h"

namespace pelora::tools {

struct AssetLayout {
  std::uint64_t hash_key = 0;
  std::vector<config::Displacement> displacements;
  // slot_to_path[slot] is the index, in the caller's list, of the path stored there.
  std::vector<std::size_t> slot_to_path;
};

// The key and the one displacement pair that the shipped frontend folder is
// laid out with; tried before any search.
inline constexpr std::uint64_t kPreferredHashKey = 0xe207de9eb6020399ULL;

// The layout under which each path has a slot of its own, or nothing when
// the given key and displacements collide.
std::optional<AssetLayout> place_paths(const std::vector<std::string>& paths,
                                       std::uint64_t hash_key,
                                       std::vector<config::Displacement> displacements);

// The preferred layout when it serves, otherwise one found by search; nothing
// when the search gives up.
std::optional<AssetLayout> find_layout(const std::vector<std::string>& paths);

}  // namespace pelora::tools
