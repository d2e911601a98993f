#pragma once
// An absolute URL read by the URL standard, as web engines read it. The
// components are the standard's serialisations: scheme without ':', host
// lower-case ASCII (IDNA applied, IP addresses canonical), port empty when
// absent or the scheme's default, path with dot segments resolved and
// percent-encoded as the engine sends it.

#include <optional>
#include <string>
#include <string_view>

namespace pelora::platform {

struct Url {
  std::string href;
  std::string scheme;
  std::string username;
  std::string password;
  std::string host;
  std::string port;  // "" for none or the scheme's default
  std::string path;
  std::string query;     // without '?'
  std::string fragment;  // without '#'
  bool has_query = false;
  bool has_fragment = false;
};

// nullopt when the text is not an absolute URL (relative references have no
// base to resolve against here).
std::optional<Url> parse_url(std::string_view text);

}  // namespace pelora::platform
