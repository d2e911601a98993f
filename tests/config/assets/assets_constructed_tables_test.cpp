// Tables built from test data: empty tables, damaged streams, and the
// content-security hash lists that the shipped table leaves empty.

#include <gtest/gtest.h>

#include <vector>

#include "assets_test_files.h"
#include "config/assets/embedded_asset_table.h"

namespace pelora::config {
namespace {

using testing::source_file;

// The key the shipped table uses, so these paths hash as they do there: with one zero pair and two
// entries, "/index.html" takes slot 0 and "/logo.png" slot 1.
constexpr std::uint64_t kHashKey = 0xe207de9eb6020399ULL;
// One zero pair: every path uses it, so a path's slot is just f2 modulo the entry count.
constexpr Displacement kOnePair[] = {{0, 0}};

// The compiled streams, reused as known-good Brotli data.
std::vector<std::uint8_t> compiled_stream(std::size_t slot) {
  // list_assets returns the entries in slot order with their values still compressed, so slot 0
  // holds the page stream and slot 1 the logo stream.
  const auto entries = embedded_asset_table().list_assets();
  return {entries[slot].value.begin(), entries[slot].value.end()};
}

// A two-slot table under the shipped key whose "/index.html" entry holds
// `page_stream`; "/logo.png" keeps its good stream.
struct TwoFileTable {
  std::vector<std::uint8_t> page_stream;
  std::vector<std::uint8_t> logo_stream = compiled_stream(1);
  // Each entry views one of the two vectors above, so those vectors are declared first and are
  // built before the entries point at them.
  AssetEntry entries[2];

  explicit TwoFileTable(std::vector<std::uint8_t> page)
      : page_stream(std::move(page)),
        entries{{"/index.html", page_stream}, {"/logo.png", logo_stream}} {}

  // Builds a table over this object's entries with no content-security data; it is only used while
  // the object lives.
  EmbeddedAssetTable table() const {
    return EmbeddedAssetTable(AssetTableData{AssetMap{kHashKey, kOnePair, entries}, {}, {}});
  }
};

// An empty displacement list or a default-built table must answer nothing for any path, the empty
// path included, and give no hashes and no listing.
TEST(ConstructedAssetTable, WithoutDisplacementsAnswersNothing) {
  const std::vector<std::uint8_t> good = compiled_stream(0);
  const AssetEntry entries[] = {{"/index.html", good}};
  const EmbeddedAssetTable no_pairs(AssetTableData{AssetMap{kHashKey, {}, entries}, {}, {}});
  const EmbeddedAssetTable empty(AssetTableData{});
  for (const std::string_view path : {"/index.html", "/logo.png", "index.html", ""}) {
    EXPECT_FALSE(no_pairs.get_asset(path).has_value()) << path;
    EXPECT_FALSE(empty.get_asset(path).has_value()) << path;
    EXPECT_TRUE(empty.csp_hashes_for_page(path).empty()) << path;
  }
  EXPECT_TRUE(empty.list_assets().empty());
}

TEST(ConstructedAssetTable, AStreamThatDoesNotDecodeYieldsNothingNotAPartialFile) {
  const std::vector<std::uint8_t> good = compiled_stream(0);

  // Half the bytes, so the decoder runs out of input before the stream ends.
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<std::uint8_t> with_trailing_bytes = good;
  // Bytes after a complete stream must make the lookup fail, not be ignored.
  with_trailing_bytes.insert(with_trailing_bytes.end(), {0x00, 0x01, 0x02});
  std::vector<std::uint8_t> damaged = good;
  // Flips every seventh byte from offset 8 on, so the damage is spread over the whole stream.
  for (std::size_t i = 8; i < damaged.size(); i += 7) damaged[i] ^= 0x5a;
  // Text that was never compressed, so raw input must not come back as the file.
  const std::string plain = "<!DOCTYPE html> not compressed at all";

  struct Case {
    const char* name;
    std::vector<std::uint8_t> stream;
  };
  const Case cases[] = {
      {"truncated", truncated},
      {"trailing bytes", with_trailing_bytes},
      {"damaged", damaged},
      {"plain text", {plain.begin(), plain.end()}},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    // Only slot 0's stream changes from case to case; the logo keeps its good stream.
    const TwoFileTable files(c.stream);
    EXPECT_FALSE(files.table().get_asset("/index.html").has_value()) << c.name;
    // The neighbouring entry is unaffected.
    EXPECT_EQ(files.table().get_asset("/logo.png"), source_file("dist/logo.png")) << c.name;
  }
}

// Page hashes come after the global ones, in order; an empty page list or a path not stored
// exactly, such as the upper-case one, gives only the global list.
TEST(ConstructedAssetTable, ChainsGlobalHashesWithThePagesOwn) {
  const std::string_view global[] = {"'sha256-global1'", "'sha256-global2'"};
  const std::string_view page_hashes[] = {"'sha256-page'"};
  const PerfectHashEntry<CspHashList> page_entries[] = {{"/index.html", page_hashes},
                                                        {"/logo.png", {}}};
  // An empty asset map: the hash lists work without any assets.
  const EmbeddedAssetTable table(
      AssetTableData{{}, global, PageCspMap{kHashKey, kOnePair, page_entries}});

  EXPECT_EQ(table.csp_hashes_for_page("/index.html"),
            (std::vector<std::string>{"'sha256-global1'", "'sha256-global2'", "'sha256-page'"}));
  EXPECT_EQ(table.csp_hashes_for_page("/logo.png"),
            (std::vector<std::string>{"'sha256-global1'", "'sha256-global2'"}));
  EXPECT_EQ(table.csp_hashes_for_page("/INDEX.HTML"),
            (std::vector<std::string>{"'sha256-global1'", "'sha256-global2'"}));
}

}  // namespace
}  // namespace pelora::config
