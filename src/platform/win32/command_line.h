#pragma once
// A Windows command line is one string that the started program splits again
// by the rules of the Microsoft C runtime; arguments are quoted so that it
// gets back exactly the list it was given.

#include <optional>
#include <string>
#include <vector>

namespace pelora::platform::win32 {

// The program path in plain quotes (a path cannot hold one), then each
// argument, quoted and escaped where needed. Nothing when the program path
// contains a quote.
std::optional<std::wstring> build_command_line(const std::wstring& program,
                                               const std::vector<std::wstring>& args);

}  // namespace pelora::platform::win32
