// The URL parser reads every address of tests/platform/url/url_reference.json as
// the reference WHATWG implementation does (tools/url_reference makes the
// file with Node's URL class).

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>

#include "platform/url/url.h"

namespace pelora::platform {
namespace {

simdjson::dom::element reference() {
  static simdjson::dom::parser parser;
  static const simdjson::dom::element root =
      parser.load(PELORA_SOURCE_DIR "/tests/platform/url/url_reference.json");
  return root;
}

std::string text(simdjson::dom::element row, std::string_view key) {
  return std::string(std::string_view(row[key]));
}

// The reference's getters put the delimiters in and leave empty parts out.
std::string with_mark(char mark, bool present, const std::string& part) {
  return present && !part.empty() ? mark + part : std::string();
}

TEST(UrlReference, ParserAgreesWithTheReferenceOnEveryRow) {
  std::size_t parsed_rows = 0;
  std::size_t failed_rows = 0;
  for (auto row : reference()["inputs"].get_array()) {
    const std::string input = text(row, "input");
    SCOPED_TRACE("input: " + input);
    const auto url = parse_url(input);
    if (row["failure"].is_bool()) {
      ++failed_rows;
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href;
      continue;
    }
    ++parsed_rows;
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href, text(row, "href"));
    EXPECT_EQ(url->scheme + ":", text(row, "protocol"));
    EXPECT_EQ(url->username, text(row, "username"));
    EXPECT_EQ(url->password, text(row, "password"));
    EXPECT_EQ(url->host, text(row, "hostname"));
    EXPECT_EQ(url->port, text(row, "port"));
    EXPECT_EQ(url->path, text(row, "pathname"));
    EXPECT_EQ(with_mark('?', url->has_query, url->query), text(row, "search"));
    EXPECT_EQ(with_mark('#', url->has_fragment, url->fragment), text(row, "hash"));
  }
  // Both outcomes are well represented, so a parser that accepts or refuses
  // everything cannot pass.
  EXPECT_GE(parsed_rows, 100u);
  EXPECT_GE(failed_rows, 40u);
}

// Hosts that the engine resolves by UTS #46 but IDNA2008 forbids (symbols,
// hyphens at the edges of an internationalised label) do not parse here:
// the navigation filter cancels them and the access check refuses them,
// never reading them as another host.
TEST(UrlReference, HostsOutsideIdna2008AreRefused) {
  std::size_t rows = 0;
  for (auto row : reference()["idna2008_refused"].get_array()) {
    const std::string input = text(row, "input");
    ASSERT_FALSE(row["failure"].is_bool()) << input << ": the reference accepts it";
    EXPECT_FALSE(parse_url(input).has_value()) << input;
    ++rows;
  }
  EXPECT_GE(rows, 3u);
}

}  // namespace
}  // namespace pelora::platform
