#pragma once
// The publisher whose signature an installer must carry before install_update
// starts it: the name that the vendor's code-signing certificate gives its
// subject (its common name), which Windows shows as a program's verified
// publisher. The test variant expects the same name from the test's own
// signing authority.

#include <string_view>

namespace pelora::config {

inline constexpr std::string_view installer_publisher = "Pelora Cloud";

}  // namespace pelora::config
