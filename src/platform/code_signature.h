#pragma once
// The Authenticode signature that Windows programs carry inside their own
// file (the certificate table of the program image), so that whoever serves a
// program needs to serve nothing beside it.
//
//   auto publisher = signed_publisher(program);
//   if (!publisher) return publisher.error();   // the system's reason
//   if (*publisher != expected) ...

#include <string>

#include "platform/program_file.h"
#include "platform/framework/result.h"

namespace pelora::platform {

// Checks the signature of `program` (the file behind the handle, not whatever
// its path names) against the system's trust store: the signature must be
// there, its signer's certificate must chain to a trusted authority and be
// meant for signing code, and the program must hash to what was signed.
// Gives the signer's name as Windows shows a program's publisher: the first
// common name of the signing certificate's subject, else its organisational
// unit, organisation or e-mail address. Fails with the system's or the
// verifier's text for the reason.
Result<std::string> signed_publisher(const ProgramFile& program);

}  // namespace pelora::platform
