#pragma once
// Names for downloaded files: a page's suggestion made into one plain file
// name, and the first free one of "name.ext", "name (1).ext", "name (2).ext"...
// so that a download never lands on a file that is already there.

#include <functional>
#include <string>
#include <string_view>

#include "platform/framework/result.h"

namespace pelora::platform {

// The suggestion as one file name inside a folder: a '/' becomes '_', and an
// empty name, "." or ".." becomes "download".
std::string plain_file_name(std::string_view suggested);

// "reporte.csv", 2 -> "reporte (2).csv"; "LEEME", 1 -> "LEEME (1)"; the number
// goes before the last extension, and a leading dot starts no extension.
// Number 0 is the name itself.
std::string numbered_file_name(std::string_view name, unsigned number);

// Whether a name could be taken for the caller: true when it was free and is
// now the caller's, false when something already has it.
using ClaimName = std::function<Result<bool>(const std::string& name)>;

// Claims the first free numbered form of `name`; fails with the claim's own
// error, or when every form up to `most_tries` is taken.
Result<std::string> claim_free_name(std::string_view name, const ClaimName& claim,
                                    unsigned most_tries = 10000);

}  // namespace pelora::platform
