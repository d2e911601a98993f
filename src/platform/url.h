#pragma once
// A parsed absolute URL as the engine normalised it. Components follow the
// WHATWG URL model: scheme without ':', port empty when it is the default.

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

std::optional<Url> parse_url(std::string_view text);

}  // namespace pelora::platform
