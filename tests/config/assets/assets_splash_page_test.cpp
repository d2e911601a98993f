// The splash page as the main window receives it from the table.

#include <gtest/gtest.h>

#include <string>

#include "assets_test_files.h"
#include "config/assets/embedded_asset_table.h"
#include "config/endpoints.h"

namespace pelora::config {
namespace {

// Gives an empty string when the lookup fails, so the tests fail their checks instead of reading a
// missing value.
std::string splash_page() {
  const auto page = embedded_asset_table().get_asset("/index.html");
  return page ? testing::as_text(*page) : std::string();
}

// Overlapping matches count too, since each search restarts one byte after the last hit: "aaa"
// holds "aa" twice.
std::size_t count(const std::string& text, std::string_view part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

TEST(SplashPage, IsUtf8WithoutByteOrderMarkAndEndsEveryLineWithCrLf) {
  const std::string page = splash_page();
  ASSERT_FALSE(page.empty());
  // No UTF-8 byte order mark may come before the doctype.
  EXPECT_NE(page.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(page.substr(0, 15), "<!DOCTYPE html>");
  EXPECT_EQ(page.substr(page.size() - 2), "\r\n");
  std::size_t bare_line_ends = 0;
  for (std::size_t i = 0; i < page.size(); ++i) {
    // A line end is bare if it is an LF with no CR before it, or a CR with no LF after it; a CR as
    // the very last byte counts as bare.
    const bool lf_alone = page[i] == '\n' && (i == 0 || page[i - 1] != '\r');
    const bool cr_alone = page[i] == '\r' && (i + 1 == page.size() || page[i + 1] != '\n');
    if (lf_alone || cr_alone) ++bare_line_ends;
  }
  EXPECT_EQ(bare_line_ends, 0u);
  // More than 20 CRLFs, so a nearly empty page cannot pass the line-end checks.
  EXPECT_GT(count(page, "\r\n"), 20u);
}

TEST(SplashPage, HeadDeclaresLanguageCharsetViewportAndTitle) {
  const std::string page = splash_page();
  for (const char* part :
       {"<html lang=\"es\">", "<meta charset=\"utf-8\">",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
        "<title>Pelora Cloud</title>"}) {
    // Each head declaration must appear exactly once.
    EXPECT_EQ(count(page, part), 1u) << part;
  }
  EXPECT_EQ(count(page, "<style>"), 1u);
}

TEST(SplashPage, StyleHasTheSplashLook) {
  const std::string page = splash_page();
  // The rules are matched word for word, which fixes their exact minified form.
  for (const char* rule : {
           "html,body{height:100%;margin:0}",
           "body{display:flex;flex-direction:column;align-items:center;justify-content:center;"
           "gap:18px;background:#0c1714;color:#b8c7c1;"
           "font:600 16px/1.4 \"Segoe UI\",system-ui,sans-serif}",
           "img{width:96px;height:96px;border-radius:22px}",
           ".bar{width:160px;height:4px;border-radius:4px;background:rgba(255,255,255,.1);"
           "overflow:hidden}",
           ".bar i{display:block;width:40%;height:100%;background:#34d399;"
           "animation:go 1.1s ease-in-out infinite}",
           "@keyframes go{from{transform:translateX(-100%)}to{transform:translateX(260%)}}",
       }) {
    EXPECT_EQ(count(page, rule), 1u) << rule;
  }
}

TEST(SplashPage, BodyShowsLogoTextBarAndScriptInThatOrder) {
  const std::string page = splash_page();
  const std::string in_order[] = {
      "<body>",
      "<img src=\"logo.png\" alt=\"\">",
      "<div>Abriendo Pelora Cloud\xE2\x80\xA6</div>",  // ends in U+2026
      "<div class=\"bar\"><i></i></div>",
      "<script>\r\n// Pelora vive en la nube y se guarda en esta PC: sin internet abre lo "
      "\xC3\xBAltimo guardado.\r\n",
      "</script>",
      "</body>",
  };
  // Each search starts where the previous part ended, so an earlier match does not count; together
  // with the count of one, this fixes both the order and the uniqueness of each part.
  std::size_t previous = 0;
  for (const std::string& part : in_order) {
    const std::size_t at = page.find(part, previous);
    ASSERT_NE(at, std::string::npos) << part;
    EXPECT_EQ(count(page, part), 1u) << part;
    previous = at + part.size();
  }
}

TEST(SplashPage, ReplacesItselfWithTheVendorsApplicationOnce) {
  const std::string page = splash_page();
  EXPECT_EQ(count(page, "location.replace("), 1u);
  // The target is built from vendor_origin, so the page and the endpoint settings must agree.
  const std::string call = "location.replace(\"" + std::string(vendor_origin) + "/app\");";
  EXPECT_EQ(count(page, call), 1u) << call;
  // The comment and this statement are the whole script.
  const std::size_t script = page.find("<script>") + std::string_view("<script>").size();
  const std::size_t end = page.find("</script>");
  ASSERT_LT(script, end);
  EXPECT_EQ(page.substr(script, end - script),
            "\r\n// Pelora vive en la nube y se guarda en esta PC: sin internet abre lo "
            "\xC3\xBAltimo guardado.\r\n" +
                call + "\r\n");
}

}  // namespace
}  // namespace pelora::config
