#pragma once
// Page-level security settings of the shell's web views and local pages.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelora::config {

struct SecurityPolicy {
  // No content-security policy: the splash page's inline script runs as is.
  std::optional<std::string> content_security_policy;
  std::optional<std::string> development_content_security_policy;
  bool keep_policy_unmodified = false;
  bool freeze_object_prototype = false;
  // Extra response headers of the local asset origin (name, value).
  std::optional<std::vector<std::pair<std::string, std::string>>> extra_response_headers;
  struct LocalFileProtocol {
    bool enabled = false;
    std::vector<std::string> allowed_paths;
  };
  LocalFileProtocol local_file_protocol;
  // Page calls reach the bridge directly; no isolating frame sits between.
  enum class CallIsolation { none };
  CallIsolation call_isolation = CallIsolation::none;
  // Empty: the access rules are the compiled-in ones.
  std::vector<std::string> capabilities;
};

}  // namespace pelora::config
