/*
 * Exercises the helpers that turn a suggested download name into a file name on disk:
 * plain_file_name reduces a suggestion to one plain name, numbered_file_name puts " (n)" before
 * the last extension, and claim_free_name tries numbered candidates through a caller's claim
 * callback until one is accepted. The claim tests keep taken names in a std::set whose insert both
 * checks and reserves a name, so a name claimed by one call stays taken for the next.
 */
#include "platform/text/download_names.h"

#include <gtest/gtest.h>

#include <set>

namespace pelora::platform {
namespace {

// From the cases: '/' becomes '_' while a backslash is kept, the empty name and "." and ".."
// become "download" but "..." is kept, and non-ASCII letters pass unchanged.
TEST(DownloadNames, SuggestionsBecomeOnePlainName) {
  const std::pair<const char*, const char*> cases[] = {
      {"reporte.csv", "reporte.csv"},
      {"../../.bashrc", ".._.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"a\\b.txt", "a\\b.txt"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"...", "..."},
      {"año 2024.pdf", "año 2024.pdf"},
  };
  for (const auto& [suggested, plain] : cases) {
    EXPECT_EQ(plain_file_name(suggested), plain) << suggested;
  }
}

TEST(DownloadNames, NumberGoesBeforeTheLastExtension) {
  struct Case {
    const char* name;
    unsigned number;
    const char* numbered;
  };
  const Case cases[] = {
      {"reporte.csv", 0, "reporte.csv"},
      {"reporte.csv", 1, "reporte (1).csv"},
      {"reporte.csv", 12, "reporte (12).csv"},
      {"LEEME", 2, "LEEME (2)"},
      {"copia.tar.gz", 1, "copia.tar (1).gz"},
      {".bashrc", 1, ".bashrc (1)"},
      {"fin.", 1, "fin (1)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbered_file_name(c.name, c.number), c.numbered) << c.name << " " << c.number;
  }
}

TEST(DownloadNames, TheFirstFreeNameIsClaimedAndNothingTakenIsTouched) {
  std::set<std::string> taken = {"reporte.csv", "reporte (1).csv", "reporte (3).csv"};
  std::vector<std::string> asked;
  // True only when the name was newly inserted, so each name can be claimed once.
  const ClaimName claim = [&](const std::string& name) -> Result<bool> {
    asked.push_back(name);
    return taken.insert(name).second;
  };
  const auto first = claim_free_name("reporte.csv", claim);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, "reporte (2).csv");
  const auto second = claim_free_name("reporte.csv", claim);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, "reporte (4).csv");
  const auto fresh = claim_free_name("otro.csv", claim);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(*fresh, "otro.csv");
  // First call asks reporte.csv, (1), (2): 3 names; the second starts again from the bare name and
  // asks reporte.csv, (1), (2), (3), (4): 5 names; the third asks only otro.csv.
  EXPECT_EQ(asked.size(), 3u + 5u + 1u);
}

// An error from the claim callback is handed back unchanged rather than counted as a taken name.
TEST(DownloadNames, ClaimFailuresAndExhaustionAreErrors) {
  const auto failing = claim_free_name(
      "a.txt", [](const std::string&) -> Result<bool> { return make_error("Permission denied"); });
  ASSERT_FALSE(failing.ok());
  EXPECT_EQ(failing.error(), "Permission denied");

  unsigned tries = 0;
  const auto exhausted = claim_free_name(
      "a.txt",
      [&](const std::string&) -> Result<bool> {
        ++tries;
        return false;
      },
      5);
  ASSERT_FALSE(exhausted.ok());
  EXPECT_EQ(exhausted.error(), "no free name for a.txt");
  EXPECT_EQ(tries, 5u);
}

}  // namespace
}  // namespace pelora::platform
