#include "platform/win32/command_line.h"

namespace pelora::platform::win32 {
namespace {

void append_argument(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quote are halved by the reader, and an odd one
      // makes the quote literal.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line.push_back(c);
  }
  // Backslashes before the closing quote must not escape it.
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

}  // namespace

std::optional<std::wstring> build_command_line(const std::wstring& program,
                                               const std::vector<std::wstring>& args) {
  // The program name is read up to the next quote, without escapes.
  if (program.find(L'"') != std::wstring::npos) return std::nullopt;
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& arg : args) {
    line.push_back(L' ');
    append_argument(line, arg);
  }
  return line;
}

}  // namespace pelora::platform::win32
