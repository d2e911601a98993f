#pragma once
// What the program says about itself: name, version and package texts.

#include <string>
#include <string_view>

#include "platform/framework/result.h"
#include "platform/text/semver.h"

namespace pelora::config {

struct PackageIdentity {
  std::string name;
  platform::SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// Fails with the version parser's description when `version_text` is not a
// semantic version.
platform::Result<PackageIdentity> build_package_identity(std::string_view name,
                                                         std::string_view version_text);

}  // namespace pelora::config
