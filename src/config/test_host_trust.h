#pragma once
// The variant built for the loopback test hosts trusts one more certificate
// authority, named at run time by PELORA_E2E_CA_FILE. The shipped program has
// no such variable and trusts only the system's authorities.

#include <optional>
#include <string>

namespace pelora::config {

std::optional<std::string> test_certificate_authority_file();

}  // namespace pelora::config
