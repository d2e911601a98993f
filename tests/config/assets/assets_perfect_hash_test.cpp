// Where the perfect hash puts a path: g picks the displacement pair, and the
// slot is (f2 + d2 + f1 * d1) modulo 2^32, modulo the number of entries.

#include <gtest/gtest.h>

#include <vector>

#include "config/assets/perfect_hash.h"
#include "config/assets/siphash13.h"

namespace pelora::config {
namespace {

constexpr std::uint64_t kHashKey = 0xe207de9eb6020399ULL;

TEST(PerfectHash, SplitsTheFirstWordIntoGAndF1AndTakesF2FromTheSecond) {
  for (const std::string_view path : {"/index.html", "/logo.png", "", "/a/b/c.js"}) {
    const SipHash128 full = siphash13_128(path, 0, kHashKey);
    const PathHash parts = hash_path(path, kHashKey);
    EXPECT_EQ(parts.g, static_cast<std::uint32_t>(full.first >> 32)) << path;
    EXPECT_EQ(parts.f1, static_cast<std::uint32_t>(full.first & 0xffffffffU)) << path;
    EXPECT_EQ(parts.f2, static_cast<std::uint32_t>(full.second & 0xffffffffU)) << path;
  }
}

TEST(PerfectHash, TheShippedKeyPutsTheSplashPageFirstAndTheLogoSecond) {
  const std::vector<Displacement> one_pair = {{0, 0}};
  EXPECT_EQ(slot_for(hash_path("/index.html", kHashKey), one_pair, 2), 0u);
  EXPECT_EQ(slot_for(hash_path("/logo.png", kHashKey), one_pair, 2), 1u);
}

TEST(PerfectHash, SlotArithmeticWrapsAt32BitsBeforeTheLastRemainder) {
  const std::vector<Displacement> pairs = {{0, 0}, {7, 1}, {0x80000000u, 2}};
  struct Case {
    PathHash hash;
    std::size_t entries;
    std::size_t slot;
  };
  const Case cases[] = {
      // pair 2: 0xffffffff + 2 + 3 * 0x80000000 wraps to 0x80000001 (64-bit sums would give 4)
      {{5, 3, 0xffffffffu}, 7, 3},
      // pair 0 (0xffffffff mod 3 is 0): the slot is f2 alone
      {{0xffffffffu, 3, 0xffffffffu}, 7, 3},
      // pair 1: 20 + 1 + 10 * 7 = 91
      {{4, 10, 20}, 5, 1},
      // pair 1: 7 * 0xffffffff wraps to -7
      {{4, 0xffffffffu, 0}, 1000, 290},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slot_for(c.hash, pairs, c.entries), c.slot)
        << "g=" << c.hash.g << " f1=" << c.hash.f1 << " f2=" << c.hash.f2;
  }
}

TEST(PerfectHash, TablesWithoutDisplacementsOrEntriesHaveNoSlot) {
  const std::vector<Displacement> one_pair = {{0, 0}};
  EXPECT_EQ(slot_for(PathHash{1, 2, 3}, {}, 2), std::nullopt);
  EXPECT_EQ(slot_for(PathHash{1, 2, 3}, one_pair, 0), std::nullopt);
}

}  // namespace
}  // namespace pelora::config
