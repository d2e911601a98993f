#pragma once
// URL patterns after the URL Pattern standard's constructor strings
// ("https://example.com/*"), for the subset that origin rules need: fixed
// text, '*' wildcards, named groups (":name", one segment), "{...}" groups
// without modifiers, and '\' escapes. Regular-expression groups and the
// modifiers '?', '+' and '*' after a group, IPv6 host patterns and non-ASCII
// text are refused with a compile error; nothing is widened silently.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/result.h"
#include "platform/url/url.h"

namespace pelora::platform {

enum class UrlComponent { protocol, username, password, hostname, port, pathname, search, hash };

inline constexpr std::array<UrlComponent, 8> all_url_components = {
    UrlComponent::protocol, UrlComponent::username, UrlComponent::password, UrlComponent::hostname,
    UrlComponent::port,     UrlComponent::pathname, UrlComponent::search,   UrlComponent::hash};

std::string_view component_name(UrlComponent component);

// The pattern text of each component; an absent component is unrestricted.
struct UrlPatternInit {
  std::array<std::optional<std::string>, 8> components;

  std::optional<std::string>& operator[](UrlComponent c) {
    return components[static_cast<size_t>(c)];
  }
  const std::optional<std::string>& operator[](UrlComponent c) const {
    return components[static_cast<size_t>(c)];
  }
};

// Splits a constructor string into component patterns as the standard does,
// including its rule that a pattern naming a host but no port gets the empty
// port. The pattern must name a protocol: there is no base URL to resolve
// against.
Result<UrlPatternInit> parse_url_pattern_string(std::string_view text);

class UrlPattern {
 public:
  // Absent components become "*"; a default port of a special protocol
  // written out becomes the empty port.
  static Result<UrlPattern> compile(const UrlPatternInit& init);

  // The component's pattern in canonical form ("https", "/*", "").
  const std::string& pattern(UrlComponent component) const;

  // True when every component of the URL matches its pattern.
  bool matches(const Url& url) const;

  struct Part {
    enum class Kind { fixed, segment, any };
    Kind kind = Kind::fixed;
    std::string value;  // the text of a fixed part
    std::string name;   // group name; digits for unnamed wildcards
    std::string prefix;
    std::string suffix;
  };
  struct Component {
    std::string pattern;
    std::vector<Part> parts;
    char delimiter = 0;  // what a segment group stops at; 0 for none
    bool matches(std::string_view value) const;
  };

 private:
  UrlPattern() = default;
  std::array<Component, 8> components_;
};

}  // namespace pelora::platform
