// The local asset protocol's answer to one request: which stored file a page
// address means, and how it is served.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/framework/assets.h"
#include "platform/text/utf8.h"

namespace pelora::platform {
namespace {

// Value of one hex digit in either case, or -1 for any other character, which percent_decode
// treats as a failed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' that does not start a valid escape is kept as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the '%', so "%4" at the very end is copied unchanged
    // and "%zz" stays as three characters; a decoded "%2F" becomes a '/' that asset_key later
    // splits on.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// "/" followed by the path's parts joined by "/": repeated and trailing
// separators and "." parts fall away. Backslashes separate parts too, as in
// the file names the assets were taken from.
std::string asset_key(std::string_view path) {
  std::string key;
  size_t start = 0;
  // The loop runs while start <= size so the part after the last separator is read too:
  // "./css\\site.css//" gives ".", "css", "site.css", "" and "", and so the key "/css/site.css";
  // an empty path gives no part and the key "/".
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key.push_back('/');
      key.append(part);
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::string mime_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"html", "text/html"},       {"htm", "text/html"},
      {"js", "text/javascript"},   {"mjs", "text/javascript"},
      {"css", "text/css"},         {"json", "application/json"},
      {"map", "application/json"}, {"txt", "text/plain"},
      {"xml", "application/xml"},  {"png", "image/png"},
      {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},        {"webp", "image/webp"},
      {"svg", "image/svg+xml"},    {"ico", "image/vnd.microsoft.icon"},
      {"bmp", "image/bmp"},        {"woff", "font/woff"},
      {"woff2", "font/woff2"},     {"ttf", "font/ttf"},
      {"otf", "font/otf"},         {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},  {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},        {"mp4", "video/mp4"},
      {"webm", "video/webm"},
  };
  // The extension counts only when its dot comes after the last slash, so "/v1.2/readme" is served
  // as application/octet-stream; matching ignores case ("/LOGO.PNG" gives image/png), and a
  // trailing "." or an unlisted extension falls back to octet-stream.
  const size_t slash = key.rfind('/');
  const size_t dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string extension(key.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [ext, type] : types) {
    if (ext == extension) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace

AssetResponse serve_asset(const AssetProvider& provider, std::string_view url_path) {
  // Only one trailing slash is dropped, so "/docs/" and "/docs" ask for the same files; "/"
  // becomes empty and is taken as index.html.
  if (!url_path.empty() && url_path.back() == '/') url_path.remove_suffix(1);
  std::string path = utf8_lossy(percent_decode(url_path));
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // Tried in this order: "docs" tries "/docs", "/docs.html", "/docs/index.html" and last
  // "/index.html", so a path that matches nothing gets the start page when one is stored.
  const std::string candidates[] = {
      asset_key(path),
      asset_key(path + ".html"),
      asset_key(path + "/index.html"),
      asset_key("index.html"),
  };
  for (const std::string& key : candidates) {
    auto bytes = provider.get_asset(key);
    if (!bytes) continue;
    AssetResponse response;
    response.mime_type = mime_type_for(key);
    // HTML files go through utf8_lossy as text; every other type is sent byte for byte.
    if (key.ends_with(".html")) {
      const std::string text =
          utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      response.body.assign(text.begin(), text.end());
    } else {
      response.body = std::move(*bytes);
    }
    return response;
  }

  AssetResponse missing;
  // Reached only when even "/index.html" is missing; the body names the decoded path.
  missing.status = 500;
  missing.mime_type = "text/plain";
  const std::string text = "asset not found: " + path;
  missing.body.assign(text.begin(), text.end());
  return missing;
}

}  // namespace pelora::platform
