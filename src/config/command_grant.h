#pragma once
// One resolved permission to call one command: from which pages, in which
// windows and web views.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/patterns/glob.h"
#include "platform/framework/invocation.h"
#include "platform/framework/result.h"
#include "platform/url/url.h"
#include "platform/patterns/url_pattern.h"

namespace pelora::config {

// The shell's own pages, served from the embedded assets.
struct LocalOrigin {};

// Pages whose address matches a URL pattern. Absent or empty search and hash
// and an absent, empty or "/" pathname mean "any", so "https://host" and
// "https://host/" admit every page of the host. The compiled pattern is
// immutable and shared.
struct RemoteOriginPattern {
  std::string text;
  std::shared_ptr<const platform::UrlPattern> pattern;

  static platform::Result<RemoteOriginPattern> compile(std::string_view text);
  bool matches(const platform::Url& url) const { return pattern->matches(url); }
};

using ExecutionOrigin = std::variant<LocalOrigin, RemoteOriginPattern>;

// A case-sensitive glob over window or web-view labels.
struct LabelPattern {
  std::string text;
  platform::GlobPattern glob;

  static platform::Result<LabelPattern> compile(std::string_view text);
  bool matches(std::string_view label) const { return glob.matches(label); }
};

struct CommandGrant {
  ExecutionOrigin origin;
  std::vector<LabelPattern> window_labels;
  std::vector<LabelPattern> webview_labels;
  std::optional<std::uint64_t> scope;

  // A local grant matches only local callers; a remote grant only remote
  // callers whose address (`caller_url`, parsed once per call) it matches.
  bool origin_matches(const platform::CallerOrigin& caller,
                      const std::optional<platform::Url>& caller_url) const;
  // The web-view labels are tried first, then the window labels.
  bool labels_match(std::string_view window_label, std::string_view webview_label) const;
};

}  // namespace pelora::config
