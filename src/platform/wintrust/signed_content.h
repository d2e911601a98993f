#pragma once
// Whether a signature's signed content is what its signer signed.

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include "platform/framework/result.h"

namespace pelora::platform::wintrust {

// Hashes the content that `message` carries (for Authenticode, the program
// image's hash and how it was made) with the signer's algorithm and compares
// it with the digest among the signer's signed attributes, which is all the
// signature covers. Fails with the system's text for a bad digest.
Result<void> check_signed_content(HCRYPTMSG message, DWORD signer_index);

}  // namespace pelora::platform::wintrust
