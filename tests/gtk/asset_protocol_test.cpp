// The local asset protocol: which file a path means, and how it is served.

#include <gtest/gtest.h>

#include "harness.h"

namespace pelora::test {
namespace {

using platform::serve_asset;

// Copies the body bytes, NULs and high bytes included, so they can be compared as strings.
std::string text_of(const std::vector<std::uint8_t>& body) {
  return std::string(body.begin(), body.end());
}

// An empty path, "/" or a trailing slash resolves to an index page, and an extensionless path
// finds its ".html" file or its folder's index.html. Hex escapes decode in either case, and "%2F"
// acts as a separator. Doubled slashes, "." segments and backslashes are read as plain separators.
// Unknown or undecodable paths fall back to /index.html. The MIME type follows the extension
// regardless of its case, and a path with no extension is served as application/octet-stream.
TEST(ServeAsset, PathsResolveToTheirFilesOrTheFallbacks) {
  const MapAssets assets({
      {"/index.html", "INDEX"},
      {"/about.html", "ABOUT"},
      {"/docs/index.html", "DOCS"},
      {"/logo.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10)},
      {"/caf\xC3\xA9.txt", "CAFE"},
      {"/a/b.css", "CSS"},
      {"/Data.JSON", "{}"},
      {"/raw", "RAW"},
      {"/broken.html",
       "a\xFF"
       "b\xE2\x82"
       "c\xF0\x9F\x98"
       "d\xED\xA0\x80"
       "e"},
  });
  const struct {
    std::string path;
    std::string body;
    std::string mime;
  } cases[] = {
      {"", "INDEX", "text/html"},
      {"/", "INDEX", "text/html"},
      {"/index.html", "INDEX", "text/html"},
      {"/index.html/", "INDEX", "text/html"},
      {"/logo.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10), "image/png"},
      {"/about", "ABOUT", "text/html"},
      {"/docs", "DOCS", "text/html"},
      {"/docs/", "DOCS", "text/html"},
      {"/caf%C3%A9.txt", "CAFE", "text/plain"},
      {"/caf%c3%a9.txt", "CAFE", "text/plain"},
      {"/a%2Fb.css", "CSS", "text/css"},
      {"//a//./b.css", "CSS", "text/css"},
      {"/a\\b.css", "CSS", "text/css"},
      {"/Data.JSON", "{}", "application/json"},
      {"/raw", "RAW", "application/octet-stream"},
      {"/INDEX.HTML", "INDEX", "text/html"},
      {"/missing/page", "INDEX", "text/html"},
      {"/100%25", "INDEX", "text/html"},
      {"/bad%zzescape", "INDEX", "text/html"},
      // Invalid UTF-8 in a page: one replacement per maximal invalid part.
      {"/broken.html",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\xEF\xBF\xBD"
       "d\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "e",
       "text/html"},
  };
  for (const auto& c : cases) {
    const auto response = serve_asset(assets, c.path);
    EXPECT_EQ(response.status, 200) << c.path;
    EXPECT_EQ(text_of(response.body), c.body) << c.path;
    EXPECT_EQ(response.mime_type, c.mime) << c.path;
  }
}

// With no index.html there is no fallback. Each miss returns 500 and "asset not found: " followed
// by the decoded path with its outer slashes removed. Both "" and "/" name index.html, and a
// decoded byte that is not valid UTF-8, such as %FF, appears as U+FFFD.
TEST(ServeAsset, WithoutAnIndexPageUnknownPathsFailWithTheirName) {
  const MapAssets assets(std::map<std::string, std::string>{{"/app.js", "JS"}});
  const struct {
    std::string path;
    std::string body;
  } cases[] = {
      {"/", "asset not found: index.html"},           {"", "asset not found: index.html"},
      {"/nothing", "asset not found: nothing"},       {"/dir/", "asset not found: dir"},
      {"/caf%C3%A9", "asset not found: caf\xC3\xA9"}, {"/%FF", "asset not found: \xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const auto response = serve_asset(assets, c.path);
    EXPECT_EQ(response.status, 500) << c.path;
    EXPECT_EQ(text_of(response.body), c.body) << c.path;
  }
  EXPECT_EQ(text_of(serve_asset(assets, "/app.js").body), "JS");
  EXPECT_EQ(serve_asset(assets, "/app.js").mime_type, "text/javascript");
}

// End to end through a WebView: a module script fetches three paths, loads the PNG as an image and
// reports the results with pelora.invoke. The page's character set comes from the protocol,
// because the page declares none. Failures reach the page as status 500 with a UTF-8 plain-text
// body.
TEST(LocalAssetProtocol, WebViewLoadsPagesAndFilesFromTheProvider) {
  // No index page: unknown paths reach the page as the protocol's failure.
  const std::string script = R"JS(
    const out = {title: document.title, charset: document.characterSet};
    for (const path of ['logo.png', 'nothing/here', 'sub/']) {
      const response = await fetch(path);
      const bytes = new Uint8Array(await response.arrayBuffer());
      out[path] = {status: response.status, type: response.headers.get('content-type'),
                   bytes: Array.from(bytes.slice(0, 32))};
    }
    out.image = await new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(img.naturalWidth + 'x' + img.naturalHeight);
      img.onerror = () => resolve('failed');
      img.src = 'logo.png';
    });
    await pelora.invoke('report', out);
  )JS";
  // A 1x1 PNG.
  const std::string png(
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\r"
      "IDATx\x9c"
      "c\xf8\xff\xff?\0\x05\xfe\x02\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xae"
      "B`\x82",
      70);
  // Deliberately without a charset declaration: the protocol says UTF-8.
  const std::string start =
      "<!doctype html><title>Señal ✓</title><script type=\"module\">" + script + "</script>";
  TestApp test({{"/start.html", start}, {"/logo.png", png}});
  // A relative address, resolved on the local protocol to the asset "/start.html".
  test.context.windows.front().url = "start.html";
  // Ends the run as soon as the first report arrives.
  test.done_when = [](const auto& reports) { return !reports.empty(); };

  ASSERT_EQ(test.run(), 0);
  ASSERT_EQ(test.reports.size(), 1u);
  // Rebuilds the first 32 PNG bytes as the comma-separated decimals that the script's slice(0, 32)
  // reports. The cast to unsigned char makes a byte such as 0x89 print as 137 and not as a
  // negative number.
  std::string png_bytes;
  for (size_t i = 0; i < 32; ++i) {
    png_bytes += (i ? "," : "") + std::to_string(static_cast<unsigned char>(png[i]));
  }
  // Encodes a whole string the same way; both error bodies are shorter than 32 bytes, so no
  // slicing is needed.
  auto bytes_of = [](const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      out += (i ? "," : "") + std::to_string(static_cast<unsigned char>(text[i]));
    }
    return out;
  };
  // The keys appear in the order the script added them to out.
  EXPECT_EQ(test.reports[0].text,
            R"({"title":"Señal ✓","charset":"UTF-8",)"
            R"("logo.png":{"status":200,"type":"image/png","bytes":[)" +
                png_bytes +
                R"(]},"nothing/here":{"status":500,"type":"text/plain; charset=utf-8","bytes":[)" +
                bytes_of("asset not found: nothing/here") +
                R"(]},"sub/":{"status":500,"type":"text/plain; charset=utf-8","bytes":[)" +
                bytes_of("asset not found: sub") + R"(]},"image":"1x1"})");
}

}  // namespace
}  // namespace pelora::test
