/*
 * Returns the extra certificate authority file from PELORA_E2E_CA_FILE in the end-to-end build
 * only; an unset or empty variable gives none.
 */
#include "config/test_host_trust.h"

#include <cstdlib>

namespace pelora::config {

std::optional<std::string> test_certificate_authority_file() {
#if defined(PELORA_E2E_BUILD)
  const char* file = std::getenv("PELORA_E2E_CA_FILE");
  if (file != nullptr && *file != '\0') return std::string(file);
#endif
  return std::nullopt;
}

}  // namespace pelora::config
