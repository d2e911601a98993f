/*
 * Compiles a grant's origin and label patterns and tests callers against them. Compilation reports
 * bad text as an error result, never a half-built grant; the matching methods only read the grant.
 */
#include "config/command_grant.h"

namespace pelora::config {
namespace {

// Origin rules name a site; what they leave open about paths, queries and
// fragments is open entirely, not limited to the empty value.
void widen_unrestricted_parts(platform::UrlPatternInit& init) {
  using platform::UrlComponent;
  for (UrlComponent c : {UrlComponent::search, UrlComponent::hash}) {
    if (!init[c] || init[c]->empty()) init[c] = "*";
  }
  auto& pathname = init[UrlComponent::pathname];
  if (!pathname || pathname->empty() || *pathname == "/") pathname = "*";
}

}  // namespace

platform::Result<RemoteOriginPattern> RemoteOriginPattern::compile(std::string_view text) {
  auto init = platform::parse_url_pattern_string(text);
  // Parse failures pass the parser's own error through unchanged; compile failures get the pattern
  // text prefixed.
  if (!init) return std::move(init).take_error();
  widen_unrestricted_parts(*init);
  auto pattern = platform::UrlPattern::compile(*init);
  if (!pattern) {
    return platform::make_error("invalid URL pattern \"" + std::string(text) +
                                "\": " + pattern.error());
  }
  return RemoteOriginPattern{
      .text = std::string(text),
      .pattern = std::make_shared<const platform::UrlPattern>(std::move(*pattern)),
  };
}

platform::Result<LabelPattern> LabelPattern::compile(std::string_view text) {
  auto glob = platform::GlobPattern::compile(text);
  if (!glob) return std::move(glob).take_error();
  return LabelPattern{.text = std::string(text), .glob = std::move(*glob)};
}

bool CommandGrant::origin_matches(const platform::CallerOrigin& caller,
                                  const std::optional<platform::Url>& caller_url) const {
  if (std::holds_alternative<LocalOrigin>(origin)) {
    return caller.kind == platform::CallerOrigin::Kind::local;
  }
  // A remote caller without a parsed address cannot match any remote pattern.
  if (caller.kind != platform::CallerOrigin::Kind::remote || !caller_url) return false;
  return std::get<RemoteOriginPattern>(origin).matches(*caller_url);
}

bool CommandGrant::labels_match(std::string_view window_label,
                                std::string_view webview_label) const {
  for (const auto& pattern : webview_labels) {
    if (pattern.matches(webview_label)) return true;
  }
  for (const auto& pattern : window_labels) {
    if (pattern.matches(window_label)) return true;
  }
  return false;
}

}  // namespace pelora::config
