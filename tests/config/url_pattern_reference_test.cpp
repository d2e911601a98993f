// The URL pattern compiler and the URL parser agree with the reference
// implementation on every row of tests/config/url_pattern_reference.json
// (made by tools/urlpattern_reference from the urlpattern-polyfill package).

#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/command_grant.h"
#include "platform/url/url.h"
#include "platform/patterns/url_pattern.h"

namespace pelora::config {
namespace {

using platform::UrlComponent;

// The parser and root are static, so the JSON file is loaded once per process and shared by every
// test; the root element stays usable because the static parser that owns its data lives just as
// long.
simdjson::dom::element reference() {
  static simdjson::dom::parser parser;
  static const simdjson::dom::element root =
      parser.load(PELORA_SOURCE_DIR "/tests/config/url_pattern_reference.json");
  return root;
}

std::string text(simdjson::dom::element e, std::string_view key) {
  // The value is copied into an owned string because the view points into the parser's buffer.
  return std::string(std::string_view(e[key]));
}

std::vector<std::string> all_urls() {
  std::vector<std::string> urls;
  // URLs are kept in file order; the matching test walks this list for every pattern.
  for (auto row : reference()["urls"].get_array()) urls.push_back(text(row, "url"));
  return urls;
}

TEST(UrlPatternReference, TableIsLargeEnoughToMeanSomething) {
  // These lower bounds keep the row-by-row tests from passing trivially if the table shrinks to a
  // handful of rows.
  EXPECT_GE(reference()["urls"].get_array().size(), 20u);
  EXPECT_GE(reference()["patterns"].get_array().size(), 40u);
}

TEST(UrlPatternReference, UrlParserGivesTheReferenceComponents) {
  for (auto row : reference()["urls"].get_array()) {
    const std::string url = text(row, "url");
    const auto parsed = platform::parse_url(url);
    ASSERT_TRUE(parsed.has_value()) << url;
    // The reference uses URL pattern component names, so "protocol" maps to scheme, "hostname" to
    // host, "pathname" to path, "search" to query and "hash" to fragment.
    EXPECT_EQ(parsed->scheme, text(row, "protocol")) << url;
    EXPECT_EQ(parsed->username, text(row, "username")) << url;
    EXPECT_EQ(parsed->password, text(row, "password")) << url;
    EXPECT_EQ(parsed->host, text(row, "hostname")) << url;
    EXPECT_EQ(parsed->port, text(row, "port")) << url;
    EXPECT_EQ(parsed->path, text(row, "pathname")) << url;
    EXPECT_EQ(parsed->query, text(row, "search")) << url;
    EXPECT_EQ(parsed->fragment, text(row, "hash")) << url;
  }
}

TEST(UrlPatternReference, AcceptedPatternsCompileToTheReferenceComponents) {
  size_t compared = 0;
  for (auto row : reference()["patterns"].get_array()) {
    // Only rows marked both valid and supported are compiled here; every other row belongs to the
    // failure test below.
    if (!bool(row["valid"]) || !bool(row["supported"])) continue;
    const std::string pattern_text = text(row, "pattern");
    auto compiled = RemoteOriginPattern::compile(pattern_text);
    ASSERT_TRUE(compiled.ok()) << pattern_text << ": " << compiled.error();
    for (UrlComponent c : platform::all_url_components) {
      const std::string name(platform::component_name(c));
      // Each component's compiled pattern text is compared with the row's entry stored under that
      // component's name.
      EXPECT_EQ(compiled->pattern->pattern(c), text(row["components"], name))
          << pattern_text << " " << name;
    }
    ++compared;
  }
  // At least 30 rows must actually be compared, so skipping too many rows cannot turn this test
  // into a pass.
  EXPECT_GE(compared, 30u);
}

TEST(UrlPatternReference, AcceptedPatternsMatchExactlyTheReferenceUrls) {
  const std::vector<std::string> urls = all_urls();
  for (auto row : reference()["patterns"].get_array()) {
    if (!bool(row["valid"]) || !bool(row["supported"])) continue;
    const std::string pattern_text = text(row, "pattern");
    auto compiled = RemoteOriginPattern::compile(pattern_text);
    ASSERT_TRUE(compiled.ok()) << pattern_text;
    std::vector<std::string> expected;
    for (auto u : row["matching_urls"].get_array()) expected.emplace_back(std::string_view(u));
    for (const std::string& url : urls) {
      // Every pattern is checked against every URL in the table, so it must match the listed URLs
      // and reject all the others.
      const bool should_match = std::find(expected.begin(), expected.end(), url) != expected.end();
      const auto parsed = platform::parse_url(url);
      ASSERT_TRUE(parsed.has_value()) << url;
      EXPECT_EQ(compiled->matches(*parsed), should_match) << pattern_text << " vs " << url;
    }
  }
}

// Whatever the reference rejects, and whatever it accepts that the compiler
// deliberately leaves out, fails to compile with a description; nothing
// turns into a wider pattern than written.
TEST(UrlPatternReference, RejectedAndUnsupportedPatternsFailWithADescription) {
  size_t failures = 0;
  for (auto row : reference()["patterns"].get_array()) {
    const bool valid = bool(row["valid"]);
    const bool supported = bool(row["supported"]);
    if (valid && supported) continue;
    const std::string pattern_text = text(row, "pattern");
    auto compiled = RemoteOriginPattern::compile(pattern_text);
    ASSERT_FALSE(compiled.ok()) << pattern_text;
    // The error must quote the pattern text; valid but unsupported patterns must also say "not
    // supported", which sets them apart from patterns the reference itself rejects.
    EXPECT_NE(compiled.error().find(pattern_text), std::string::npos) << compiled.error();
    if (valid) {
      EXPECT_NE(compiled.error().find("not supported"), std::string::npos)
          << pattern_text << ": " << compiled.error();
    }
    ++failures;
  }
  // At least 15 rows must take the failure path, so the rejected and unsupported cases are really
  // exercised.
  EXPECT_GE(failures, 15u);
}

}  // namespace
}  // namespace pelora::config
