#pragma once
// Semantic versions (semver.org 2.0.0): MAJOR.MINOR.PATCH with optional
// pre-release and build-metadata identifier lists.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/result.h"

namespace pelora::platform {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build_metadata;

  bool operator==(const SemanticVersion&) const = default;
};

// The whole text must be one version; the error names what is wrong and where.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// The canonical text of a version ("1.2.3", "2.0.0-rc.1+build.5").
std::string to_string(const SemanticVersion& version);

}  // namespace pelora::platform
