// The updater of the Windows build over WinHTTP and WinVerifyTrust, against a
// real HTTPS server on 127.0.0.1 (tests/win32/run_with_https_server.py) whose
// authorities Wine trusts through the system's bundle.

#include "commands/update/install_update.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../support/installer_download.h"
#include "platform/environment.h"
#include "platform/http_client.h"
#include "system_text.h"
#include "win32_support.h"

namespace pelora::commands {
namespace {

namespace fs = std::filesystem;
using namespace win32_testing;
using testing_support::content_of;
using testing_support::kCut;
using testing_support::kNotDownloaded;
using testing_support::kNotSaved;
using testing_support::kUnsigned;
using testing_support::pattern;

// GetEnvironmentVariableW returns 0 when the variable is unset and the needed size, 1024 or more,
// when the value does not fit, so both cases give an empty string.
std::string variable(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
  return length > 0 && length < 1024 ? utf8(value) : std::string();
}

class WindowsUpdate : public testing::Test {
 protected:
  void SetUp() override {
    https_port_ = variable(L"PELORA_TEST_HTTPS_PORT");
    http_port_ = variable(L"PELORA_TEST_HTTP_PORT");
    server_folder_ = fs::path(platform::win32::to_wide(variable(L"PELORA_TEST_SERVER_FOLDER")));
    // An empty HTTPS port ends the test in SetUp, so the body never runs without the server
    // script.
    ASSERT_FALSE(https_port_.empty()) << "run through tests/win32/run_with_https_server.py";
    // A name of this run's own in the real temporary folder, where the
    // updater saves installers.
    name_ = "setup-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(::GetTickCount64()) + ".exe";
    // installer_path maps the unique name into the temporary folder; the first test checks that
    // exact place.
    auto target = installer_path(name_);
    ASSERT_TRUE(target.ok()) << target.error();
    target_ = *target;
  }
  // report_ stays empty unless a test sets it; the error_code overload of remove then returns
  // without throwing, as it does when a file is absent.
  void TearDown() override {
    std::error_code ignored;
    fs::remove(target_, ignored);
    fs::remove(report_, ignored);
  }

  std::string url(const std::string& path) const {
    return "https://localhost:" + https_port_ + path;
  }
  fs::path installer_file(const std::string& name) const {
    return server_folder_ / L"signing" / L"installers" / platform::win32::to_wide(name);
  }
  // The log covers the whole run, so tests take its size before a download and compare only the
  // growth.
  std::vector<std::string> requests() const { return read_lines(server_folder_ / L"requests.log"); }
  platform::Result<platform::ProgramFile> download(
      const std::string& path, std::chrono::milliseconds timeout = download_timeout) {
    return download_installer(url(path), target_, timeout);
  }
  // Tests that plant this text check afterwards that a failed download left it unchanged.
  void plant_older_file() { std::ofstream(target_, std::ios::binary) << "older installer"; }

  std::string https_port_;
  std::string http_port_;
  fs::path server_folder_;
  std::string name_;
  fs::path target_;
  fs::path report_;
};

TEST_F(WindowsUpdate, TheInstallerGoesToTheTemporaryFolderUnderItsName) {
  wchar_t temp[MAX_PATH + 1];
  // GetTempPathW returns the length without the terminator, and the path ends in a backslash, so
  // joining the name must yield target_.
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(target_, fs::path(std::wstring(temp, length)) / platform::win32::to_wide(name_));
}

TEST_F(WindowsUpdate, ASignedInstallerIsSavedCheckedAndStartedWithPAndR) {
  auto installer = fetch_installer(url("/installer/signed.exe"), target_);
  ASSERT_TRUE(installer.ok()) << installer.error();
  EXPECT_TRUE(content_of(target_) == content_of(installer_file("signed.exe")));
  EXPECT_GT(fs::file_size(target_), min_installer_bytes);

  // The probe installer writes a .partial file and moves it to this path, so once the file exists
  // its three lines are complete.
  report_ = target_;
  report_ += L".report";
  ASSERT_TRUE(::SetEnvironmentVariableW(L"PELORA_INSTALLER_REPORT", report_.c_str()));
  const auto started = start_installer(*installer);
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(eventually([&] { return fs::exists(report_); }));
  const std::vector<std::string> lines = read_lines(report_);
  // The first line is the path the installer ran from, checked with fs::equivalent so any spelling
  // of the same file matches; /P then /R follow in that order.
  ASSERT_EQ(lines.size(), 3u);
  // The very file saved, with exactly the two arguments, in this order.
  EXPECT_TRUE(fs::equivalent(fs::path(platform::win32::to_wide(lines[0])), target_)) << lines[0];
  EXPECT_EQ(lines[1], "/P");
  EXPECT_EQ(lines[2], "/R");
}

TEST_F(WindowsUpdate, AFileWindowsCannotStartGivesTheSystemsTextAndStays) {
  // download only saves; 500000 pattern bytes are accepted but are no program, so starting them
  // fails with ERROR_BAD_EXE_FORMAT.
  auto saved = download("/bytes/500000");
  ASSERT_TRUE(saved.ok()) << saved.error();
  const auto started = start_installer(*saved);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(),
            "Windows no dejó abrir el instalador: " + system_text(ERROR_BAD_EXE_FORMAT));
  // A failed start leaves the saved bytes in place.
  EXPECT_TRUE(content_of(target_) == pattern(500000));
}

TEST_F(WindowsUpdate, SavesTheBodyDecodedAndJudgesItBySize) {
  testing_support::expect_saved_and_judged_by_size(
      [this](const std::string& path) { return download(path); }, target_);
  // "GZIP" is not exactly "gzip": the compressed bytes are the body.
  auto kept = download("/gzip/500000?coding=GZIP");
  ASSERT_FALSE(kept.ok());
  // The file begins with the gzip magic bytes 1f 8b, so it was saved as sent, not decoded, and the
  // download is still refused.
  EXPECT_EQ(content_of(target_).substr(0, 2), "\x1f\x8b");
  // A signed installer sent compressed is saved, and checked, decoded.
  auto installer = fetch_installer(url("/installer/signed.exe?coding=gzip"), target_);
  // With the exact coding "gzip" the saved file equals the uncompressed signed installer, and the
  // signature check passes on it.
  ASSERT_TRUE(installer.ok()) << installer.error();
  EXPECT_TRUE(content_of(target_) == content_of(installer_file("signed.exe")));
}

TEST_F(WindowsUpdate, AStatusOf400OrMoreFailsWithItsTextAndLeavesTheOlderFile) {
  plant_older_file();
  testing_support::expect_error_statuses_refused(
      [this](const std::string& path) { return download(path); },
      [this](const std::string& path) { return url(path); }, target_);
}

TEST_F(WindowsUpdate, FollowsFourRedirectsInARowAndRefusesTheFifth) {
  {
    // Held open, sharing only reading, until the result is gone.
    auto four = download("/redirect/4/bytes/500000");
    ASSERT_TRUE(four.ok()) << four.error();
    EXPECT_TRUE(content_of(target_) == pattern(500000));
  }
  // four has gone out of scope, releasing the file it held open, so this removal succeeds.
  fs::remove(target_);

  const std::size_t before = requests().size();
  auto five = download("/redirect/5/bytes/500000");
  ASSERT_FALSE(five.ok());
  // /redirect/5 leads to 4, 3, 2, 1 and then /bytes; the fifth redirect comes from /redirect/1,
  // which is the address the error names.
  EXPECT_EQ(five.error(), kNotDownloaded + url("/redirect/1/bytes/500000") +
                              ": Too Many Redirects: more than 4 redirects in a row");
  // Five requests, each answered with a redirect; the target never asked for.
  EXPECT_EQ(requests().size() - before, 5u);
  // The file removed above is never created again, since the bytes were never requested.
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(WindowsUpdate, NeverFollowsARedirectToPlainHttp) {
  plant_older_file();
  const std::size_t before = requests().size();
  // /redirect-http points to the plain HTTP server; the error names that address, yet the log
  // checked below shows it was never requested.
  auto saved = download("/redirect-http");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(),
            kNotDownloaded + "http://localhost:" + http_port_ +
                "/bytes/500000: Unknown Scheme: redirects are followed to https only");
  const auto seen = requests();
  for (std::size_t i = before; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].find("\"scheme\": \"http\""), std::string::npos) << seen[i];
  }
  EXPECT_EQ(content_of(target_), "older installer");
}

TEST_F(WindowsUpdate, ABodyCutShortIsReportedAndWhatArrivedStays) {
  auto saved = download("/cut/500000/200000");
  ASSERT_FALSE(saved.ok());
  // 500000 bytes promised and 200000 sent leave 300000 remaining, and the 200000 that arrived are
  // kept as a prefix of the pattern.
  EXPECT_EQ(saved.error(), kCut + "transfer closed with 300000 bytes remaining to read");
  EXPECT_TRUE(content_of(target_) == pattern(200000));
}

TEST_F(WindowsUpdate, TheTimeOutCoversTheBodyEvenWhileBytesArrive) {
  // 10 kB a second keeps bytes arriving, yet the whole request runs out.
  auto saved = download("/slow/500000", std::chrono::milliseconds(5000));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind(kCut + "operation timed out after ", 0), 0u) << saved.error();
  const std::string content = content_of(target_);
  EXPECT_GT(content.size(), 0u);
  EXPECT_LT(content.size(), 500000u);
  EXPECT_TRUE(content == pattern(content.size()));
}

TEST_F(WindowsUpdate, AFileInUseGivesTheSystemsTextAndStaysAsItWas) {
  plant_older_file();
  // Another program holds it open without letting anyone write.
  const UniqueKernelHandle holder(::CreateFileW(target_.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder);
  // The holder shares reading only, so opening the target to write fails with
  // ERROR_SHARING_VIOLATION and the planted text stays.
  auto saved = download("/bytes/500000");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), kNotSaved + system_text(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(content_of(target_), "older installer");
}

TEST_F(WindowsUpdate, OnlyTheVendorsSignatureLetsAnInstallerStart) {
  // The system's reason ends with its code; Wine has no message for some.
  auto code = [](HRESULT status) {
    // HRESULT values are negative as signed numbers; as a DWORD they print as the unsigned code
    // the message suffix carries.
    return " (os error " + std::to_string(static_cast<DWORD>(status)) + ")";
  };
  struct Row {
    std::string name;
    std::string reason_ending;
  };
  // Rows ending in ")" only require the text to end like an os error suffix; only
  // other-publisher's text is compared in full.
  const Row rows[] = {
      {"unsigned.exe", code(TRUST_E_NOSIGNATURE)},
      {"other-publisher.exe", "signed by \"Otro Editor\""},
      {"broken-signature.exe", ")"},
      {"modified.exe", code(TRUST_E_BAD_DIGEST)},
      {"untrusted.exe", ")"},
      {"swapped-content.exe", ")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto installer = fetch_installer(url("/installer/" + row.name), target_);
    ASSERT_FALSE(installer.ok());
    const std::string& text = installer.error();
    EXPECT_EQ(text.rfind(kUnsigned, 0), 0u) << text;
    EXPECT_GE(text.size(), kUnsigned.size() + row.reason_ending.size()) << text;
    EXPECT_TRUE(text.ends_with(row.reason_ending)) << text;
    if (row.name == "other-publisher.exe") {
      EXPECT_EQ(text, kUnsigned + row.reason_ending);
    }
    // Left as a failed start leaves it: complete, where it was saved.
    EXPECT_TRUE(content_of(target_) == content_of(installer_file(row.name)));
  }
}

TEST_F(WindowsUpdate, TheClientSendsOneHttp11GetAsWinHttpAndChecksTheServersName) {
  const std::size_t before = requests().size();
  // http_get here must make exactly one request, as the count below requires.
  auto response = platform::http_get(url("/bytes/10"));
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ((*response)->status(), 200);
  const auto seen = requests();
  ASSERT_EQ(seen.size() - before, 1u);
  EXPECT_NE(seen.back().find("\"version\": \"HTTP/1.1\""), std::string::npos) << seen.back();
  EXPECT_NE(seen.back().find("\"accept\": \"*/*\""), std::string::npos) << seen.back();
  EXPECT_NE(seen.back().find("\"accept_encoding\": \"gzip\""), std::string::npos) << seen.back();
  EXPECT_NE(seen.back().find("\"user_agent\": \"WinHTTP/"), std::string::npos) << seen.back();

  // The certificate names localhost, not the address.
  const std::string by_address = "https://127.0.0.1:" + https_port_ + "/bytes/10";
  auto refused = platform::http_get(by_address);
  ASSERT_FALSE(refused.ok());
  // By address, the name check fails against a certificate for localhost, and the error starts
  // with the URL and Connection Failed.
  EXPECT_EQ(refused.error().rfind(by_address + ": Connection Failed: ", 0), 0u) << refused.error();
}

}  // namespace
}  // namespace pelora::commands
