/*
 * Tests environment_variable, environment_text and temporary_folder against values set through the
 * wide Win32 environment API. ScopedVariable saves each variable it touches and restores it on
 * destruction, so one test's values do not reach the next. The cases cover wide text coming back
 * as UTF-8, unset told apart from empty, a lone surrogate, names that cannot be variables, and TMP
 * deciding the temporary folder.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace pelora::platform {
namespace {

// Sets (or with nullptr removes) a variable for one test, then restores it.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    // 32768 wide characters is the largest value an environment variable can hold, terminator
    // included.
    wchar_t old[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, old, 32768);
    // A return of 0 means either unset or empty, and only GetLastError tells them apart. The saved
    // value stays nullopt only when the variable did not exist, so the destructor removes it again
    // instead of leaving it set and empty.
    if (length > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = std::wstring(old, length);
    ::SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  // The name pointer is kept, not copied, so it must outlive the object; string literals do.
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

TEST(EnvironmentVariable, IsReadAsUtf8AndTellsUnsetFromEmpty) {
  {
    const ScopedVariable appdata(L"APPDATA", L"C:\\Users\\\u00d1and\u00fa\\AppData\\Roaming");
    // The literal is split after \x91 so that the hex escape does not swallow the letters that
    // follow.
    EXPECT_EQ(environment_variable("APPDATA"),
              std::optional<std::string>("C:\\Users\\\xC3\x91"
                                         "and\xC3\xBA\\AppData\\Roaming"));
  }
  {
    const ScopedVariable profile(L"USERPROFILE", nullptr);
    EXPECT_EQ(environment_variable("USERPROFILE"), std::nullopt);
  }
  {
    const ScopedVariable profile(L"USERPROFILE", L"");
    EXPECT_EQ(environment_variable("USERPROFILE"), std::optional<std::string>(""));
  }
}

TEST(EnvironmentVariable, AValueThatIsNotValidUnicodeIsReplacedOrRefusedAsText) {
  const wchar_t lone_surrogate[] = {L'C', L':', L'\\', 0xD800, L'x', 0};
  const ScopedVariable appdata(L"APPDATA", lone_surrogate);
  // environment_variable replaces the lone surrogate with U+FFFD, while environment_text refuses
  // the whole value.
  EXPECT_EQ(environment_variable("APPDATA"), std::optional<std::string>("C:\\\xEF\xBF\xBDx"));
  EXPECT_EQ(environment_text("APPDATA"), std::nullopt);
}

TEST(EnvironmentVariable, NamesThatCannotBeVariablesAreUnset) {
  EXPECT_EQ(environment_variable(""), std::nullopt);
  EXPECT_EQ(environment_variable("A=B"), std::nullopt);
  // A six-byte name with a NUL inside must not be cut short and read as PATH.
  EXPECT_EQ(environment_variable(std::string_view("PATH\0X", 6)), std::nullopt);
}

TEST(TemporaryFolder, IsTheSystemsTemporaryFolderWithItsUnicodeName) {
  wchar_t current[MAX_PATH + 1];
  ASSERT_GT(::GetTempPathW(MAX_PATH + 1, current), 0u);
  const std::filesystem::path folder = std::filesystem::path(current) / L"temp \u00e7\u00e3o";
  std::filesystem::create_directories(folder);
  {
    const ScopedVariable tmp(L"TMP", folder.c_str());
    const std::filesystem::path got = temporary_folder();
    // GetTempPathW ends the folder with a backslash, and temporary_folder keeps it.
    EXPECT_EQ(got.wstring(), folder.wstring() + L"\\");
  }
  // Once TMP is restored, the folder matches what GetTempPathW returned before the test.
  EXPECT_EQ(temporary_folder().wstring(), std::wstring(current));
  std::filesystem::remove(folder);
}

}  // namespace
}  // namespace pelora::platform
