/*
 * Checks build_command_line by splitting its output again with CommandLineToArgvW, the splitter
 * Windows programs use, and expecting every argument back unchanged. The cases cover empty
 * arguments, spaces, tabs, embedded quotes, runs of backslashes and non-ASCII text. Arguments with
 * nothing special stay unquoted, while the program path is quoted in every expected line. A
 * program path that holds a quote yields no line at all.
 */
#include "platform/win32/command_line.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

namespace pelora::platform::win32 {
namespace {

// The split result's first element is the program path. The array comes from one allocation that
// LocalFree releases, so the strings are copied out before it is freed.
std::vector<std::wstring> split_again(const std::wstring& line) {
  int count = 0;
  LPWSTR* raw = ::CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> args(raw, raw + count);
  ::LocalFree(raw);
  return args;
}

TEST(CommandLine, EveryArgumentComesBackAsItWasGiven) {
  const std::vector<std::wstring> args = {L"/P",
                                          L"/R",
                                          L"",
                                          L"dos palabras",
                                          L"tab\there",
                                          L"quote\"inside",
                                          L"trailing\\",
                                          L"two\\\\",
                                          L"back\\\"slash quote",
                                          L"C:\\Program Files\\Biopago\\",
                                          L"ms-availablenetworks:",
                                          L"\u00f1and\u00fa \u20ac"};
  const auto line = build_command_line(L"C:\\Program Files\\x\\program.exe", args);
  ASSERT_TRUE(line);
  // The program path leads the expected list because CommandLineToArgvW returns it as the first
  // element.
  std::vector<std::wstring> expected = {L"C:\\Program Files\\x\\program.exe"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(split_again(*line), expected);
}

TEST(CommandLine, PlainArgumentsAreLeftUnquoted) {
  // The path is quoted even without spaces, while a bare argument such as ms-availablenetworks: is
  // left as it is.
  EXPECT_EQ(build_command_line(L"C:\\Windows\\explorer.exe", {L"ms-availablenetworks:"}),
            std::wstring(L"\"C:\\Windows\\explorer.exe\" ms-availablenetworks:"));
  EXPECT_EQ(build_command_line(L"C:\\t\\setup.exe", {L"/P", L"/R"}),
            std::wstring(L"\"C:\\t\\setup.exe\" /P /R"));
}

TEST(CommandLine, AProgramPathWithAQuoteIsRefused) {
  EXPECT_FALSE(build_command_line(L"C:\\a\"b.exe", {}));
}

}  // namespace
}  // namespace pelora::platform::win32
