// The table compiled into the program answers exactly the two frontend files.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "assets_test_files.h"
#include "config/assets/brotli_decode.h"
#include "config/assets/embedded_asset_table.h"

namespace pelora::config {
namespace {

using testing::source_file;

// Lookups return the decompressed bytes, equal to the source files byte for byte.
TEST(EmbeddedAssetTable, ServesBothFrontendFilesByteForByte) {
  const EmbeddedAssetTable table = embedded_asset_table();
  const auto page = table.get_asset("/index.html");
  const auto logo = table.get_asset("/logo.png");
  ASSERT_TRUE(page.has_value());
  ASSERT_TRUE(logo.has_value());
  EXPECT_EQ(*page, source_file("dist/index.html"));
  EXPECT_EQ(*logo, source_file("dist/logo.png"));
}

// Paths must match byte for byte: no case folding, trimming, slash merging or prefix matching.
TEST(EmbeddedAssetTable, ComparesPathsExactly) {
  const EmbeddedAssetTable table = embedded_asset_table();
  using namespace std::string_view_literals;
  for (const std::string_view path :
       {"index.html"sv, "/INDEX.HTML"sv, "/Index.html"sv, "/logo.png/"sv, "/logo.PNG"sv,
        "//index.html"sv, "/index.html "sv, "/index.html\0"sv, "/index"sv, ""sv, "/"sv}) {
    EXPECT_FALSE(table.get_asset(path).has_value()) << "path \"" << path << "\"";
  }
}

// With two entries and one displacement pair every path lands on an occupied
// slot; only the stored path itself may match there.
TEST(EmbeddedAssetTable, AnotherPathOnAnOccupiedSlotYieldsNothing) {
  const EmbeddedAssetTable table = embedded_asset_table();
  const auto entries = table.list_assets();
  const Displacement one_pair[] = {{0, 0}};
  std::vector<bool> slot_seen(entries.size(), false);
  for (const std::string_view path :
       {"/app", "/missing.html", "/favicon.ico", "/index.htm", "/logo.png.bak", "/a", "/b"}) {
    // The slot the table itself would probe, computed with the shipped key and the single zero
    // pair.
    const auto slot = slot_for(hash_path(path, 0xe207de9eb6020399ULL), one_pair, entries.size());
    ASSERT_TRUE(slot.has_value());
    ASSERT_LT(*slot, entries.size());
    slot_seen[*slot] = true;
    // The path lands on a used slot, so it can only be turned away by comparing it with the stored
    // path.
    EXPECT_FALSE(table.get_asset(path).has_value()) << path;
  }
  // Both slots must have been probed, so the path comparison is tested for both entries.
  EXPECT_EQ(slot_seen, std::vector<bool>(entries.size(), true)) << "cover both slots";
}

TEST(EmbeddedAssetTable, ListsItsEntriesInSlotOrderStillCompressed) {
  const EmbeddedAssetTable table = embedded_asset_table();
  const auto entries = table.list_assets();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "/index.html");
  EXPECT_EQ(entries[1].path, "/logo.png");

  const char* const files[] = {"dist/index.html", "dist/logo.png"};
  for (std::size_t slot = 0; slot < entries.size(); ++slot) {
    const std::vector<std::uint8_t> stored(entries[slot].value.begin(), entries[slot].value.end());
    const auto original = source_file(files[slot]);
    // The stored bytes differ from the source, so the table holds compressed streams, and decoding
    // them gives the source back.
    EXPECT_NE(stored, original) << files[slot] << " is stored as is";
    EXPECT_EQ(brotli_decode(entries[slot].value), original) << files[slot];
  }
}

TEST(EmbeddedAssetTable, DefinesNoContentSecurityHashes) {
  const EmbeddedAssetTable table = embedded_asset_table();
  for (const std::string_view path : {"/index.html", "/logo.png", "index.html", ""}) {
    EXPECT_TRUE(table.csp_hashes_for_page(path).empty()) << path;
  }
}

TEST(EmbeddedAssetTable, DecodesAFreshCopyOnEveryLookupFromAnyThread) {
  const EmbeddedAssetTable table = embedded_asset_table();
  const auto page = source_file("dist/index.html");
  const auto logo = source_file("dist/logo.png");

  auto first = table.get_asset("/index.html");
  ASSERT_TRUE(first.has_value());
  (*first)[0] ^= 0xff;  // the caller owns its copy
  EXPECT_EQ(table.get_asset("/index.html"), page);

  // One counter per thread, so no two threads write to the same element.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // Four threads each run 25 rounds of both lookups at the same time on one table.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        if (table.get_asset("/index.html") != page) ++mismatches[t];
        if (table.get_asset("/logo.png") != logo) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0));
}

}  // namespace
}  // namespace pelora::config
