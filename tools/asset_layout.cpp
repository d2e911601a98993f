/*
 * Builds a perfect-hash layout for a list of paths: each path gets a slot of its own, out of as
 * many slots as there are paths. find_layout first tries the preferred key with the single
 * displacement pair {0, 0}. Failing that, it draws keys from a fixed sequence and hashes every
 * path with each one. displace then groups the hashes into buckets and picks, for each bucket, a
 * displacement pair that sends all of its paths into unused slots. Every result is checked once
 * more by place_paths before it is returned.
 */
#include "asset_layout.h"

#include <algorithm>

namespace pelora::tools {
namespace {

// Average bucket size: bucket_count rounds n / 5 up, so 12 paths give 3 buckets and 10 give 2.
constexpr std::size_t kPathsPerBucket = 5;
constexpr int kKeysToTry = 64;

// Successive keys for the search; any fixed sequence keeps the build reproducible.
std::uint64_t next_key(std::uint64_t& state) {
  // Advances the state by a fixed odd step and then scrambles its bits, so neighbouring states
  // still yield very different keys.
  state += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Tries, bucket by bucket from the fullest, the displacement pairs that move
// all of a bucket's paths into free slots.
std::optional<std::vector<config::Displacement>> displace(
    const std::vector<config::PathHash>& hashes) {
  const std::size_t n = hashes.size();
  const std::size_t bucket_count = (n + kPathsPerBucket - 1) / kPathsPerBucket;
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  // A path's bucket depends only on its g hash, so all paths with equal g share one displacement
  // pair.
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t b = 0; b < bucket_count; ++b) order[b] = b;
  // Fullest buckets go first, while most slots are still free. The stable sort keeps equal-sized
  // buckets in index order, so the same paths always give the same result.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  std::vector<config::Displacement> displacements(bucket_count);
  std::vector<bool> taken(n, false);
  for (const std::size_t b : order) {
    bool placed = buckets[b].empty();
    // Up to n × n candidate pairs per bucket, each of d1 and d2 below n.
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        const config::Displacement candidate{d1, d2};
        std::vector<std::size_t> slots;
        for (const std::size_t i : buckets[b]) {
          // The candidate is passed alone, as a one-element list, so the slot comes from this pair
          // only.
          const std::size_t slot = *config::slot_for(hashes[i], {&candidate, 1}, n);
          // A candidate is rejected if a slot is already taken by an earlier bucket or is hit
          // twice within this bucket.
          if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) break;
          slots.push_back(slot);
        }
        // An early break leaves slots shorter than the bucket, which marks the candidate as
        // failed.
        if (slots.size() != buckets[b].size()) continue;
        for (const std::size_t slot : slots) taken[slot] = true;
        displacements[b] = candidate;
        placed = true;
      }
    }
    // A single bucket that fits nowhere discards the whole key, and find_layout moves on to the
    // next one.
    if (!placed) return std::nullopt;
  }
  return displacements;
}

}  // namespace

std::optional<AssetLayout> place_paths(const std::vector<std::string>& paths,
                                       std::uint64_t hash_key,
                                       std::vector<config::Displacement> displacements) {
  // The largest size_t can never be a path index, so it marks a slot as still empty.
  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  AssetLayout layout{hash_key, std::move(displacements),
                     std::vector<std::size_t>(paths.size(), kFree)};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto slot =
        config::slot_for(config::hash_path(paths[i], hash_key), layout.displacements, paths.size());
    // The layout fails if the lookup yields no slot or a slot that another path already holds.
    if (!slot || layout.slot_to_path[*slot] != kFree) return std::nullopt;
    layout.slot_to_path[*slot] = i;
  }
  return layout;
}

std::optional<AssetLayout> find_layout(const std::vector<std::string>& paths) {
  // An empty list needs no slots and no displacements.
  if (paths.empty()) return AssetLayout{kPreferredHashKey, {}, {}};
  if (auto preferred = place_paths(paths, kPreferredHashKey, {{0, 0}})) return preferred;

  // Seeding the sequence with the preferred key makes the keys searched identical on every build.
  std::uint64_t state = kPreferredHashKey;
  for (int attempt = 0; attempt < kKeysToTry; ++attempt) {
    const std::uint64_t key = next_key(state);
    std::vector<config::PathHash> hashes;
    for (const auto& path : paths) hashes.push_back(config::hash_path(path, key));
    if (auto displacements = displace(hashes)) {
      // Checked again from scratch, exactly as the lookup will compute it.
      if (auto layout = place_paths(paths, key, std::move(*displacements))) return layout;
    }
  }
  return std::nullopt;
}

}  // namespace pelora::tools
