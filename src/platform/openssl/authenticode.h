#pragma once
// Authenticode over OpenSSL, for systems without WinVerifyTrust: the
// signature in a program image's certificate table, checked the way Windows
// checks it, against the trust store OpenSSL reads by default (the system's).

#include <string>

#include "platform/framework/result.h"

namespace pelora::platform::openssl {

// The contract of signed_publisher (platform/code_signature.h), for the file
// open for reading at `fd`.
Result<std::string> verified_signer(int fd);

}  // namespace pelora::platform::openssl
