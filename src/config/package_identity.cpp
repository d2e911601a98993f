#include "config/package_identity.h"

#include "config/product.h"

namespace pelora::config {

platform::Result<PackageIdentity> build_package_identity(std::string_view name,
                                                         std::string_view version_text) {
  // The text is parsed from a copy of its own, released once the version is
  // read, as the identity keeps only the parsed form.
  const std::string text(version_text);
  auto version = platform::parse_semantic_version(text);
  if (!version) return std::move(version).take_error();
  return PackageIdentity{
      .name = std::string(name),
      .version = std::move(*version),
      .authors = package_authors,
      .description = package_description,
      .package_name = package_name,
  };
}

}  // namespace pelora::config
