// download_installer against a real HTTPS server on loopback, trusted through
// the system's bundle inside a private mount namespace.

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../../support/eventually.h"
#include "../../support/installer_download.h"
#include "../../support/loopback_https.h"
#include "../../support/system_text.h"
#include "commands/update/install_update.h"

namespace pelora::commands {
namespace {

namespace fs = std::filesystem;
using testing_support::content_of;
using testing_support::kCut;
using testing_support::kIncomplete;
using testing_support::kNotDownloaded;
using testing_support::kNotSaved;
using testing_support::kUnsigned;
using testing_support::LoopbackHttpsServer;
using testing_support::pattern;
using testing_support::system_text;

// Fixture that shares one loopback HTTPS server across the suite and gives each test a fresh
// private home whose cache/app folder holds the target installer path. Suite setup records either
// a skip reason or a setup problem. Each test's SetUp turns these into a skip or a failed
// assertion, so no test runs without the server's certificate being trusted.
class DownloadInstaller : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without root the server is never created, so every test is skipped before server_ is used.
    if (::geteuid() != 0) {
      skip_reason_ = "needs root for a private mount namespace";
      return;
    }
    server_ = std::make_unique<LoopbackHttpsServer>();
    if (!server_->started()) {
      setup_problem_ = "the loopback HTTPS server did not start";
      return;
    }
    // An engaged optional carries the failure text. An empty one means trust in the server's
    // certificate authority was set up.
    if (auto problem = testing_support::trust_in_private_namespace(server_->ca_file())) {
      setup_problem_ = *problem;
    }
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    ASSERT_TRUE(setup_problem_.empty()) << setup_problem_;
    // mkdtemp rewrites the X's in place, so the template must be a writable array. Only the home
    // folder is created here; cache/app below it is left for the code under test to create and set
    // permissions on.
    char folder_template[] = "/tmp/pelora-download-XXXXXX";
    ASSERT_NE(::mkdtemp(folder_template), nullptr);
    home_ = folder_template;
    folder_ = home_ / "cache" / "app";
    target_ = folder_ / "setup-1.7.0.exe";
  }
  void TearDown() override {
    // home_ stays empty when SetUp skipped or failed before mkdtemp, and then nothing is removed.
    if (!home_.empty()) fs::remove_all(home_);
  }

  // Turns a server path into its HTTPS address and saves the download to target_. The default
  // download_timeout applies unless a test passes a shorter one.
  platform::Result<platform::ProgramFile> download(
      const std::string& path, std::chrono::milliseconds timeout = download_timeout) {
    return download_installer(server_->url(path), target_, timeout);
  }

  // An older file at the target, to see that failures before saving keep it.
  void plant_older_file() {
    fs::create_directories(folder_);
    // The folder is made owner-only first because downloads refuse a folder others may write. That
    // refusal would otherwise hide the failure each caller means to test.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(target_) << "older installer";
  }

  // Static so that all tests share the one server and the setup outcome. They are defined outside
  // the class below.
  static std::unique_ptr<LoopbackHttpsServer> server_;
  static std::string skip_reason_;
  static std::string setup_problem_;
  fs::path home_;
  fs::path folder_;
  fs::path target_;
};

std::unique_ptr<LoopbackHttpsServer> DownloadInstaller::server_;
std::string DownloadInstaller::skip_reason_;
std::string DownloadInstaller::setup_problem_;

TEST_F(DownloadInstaller, SavesTheBodyByteForByteAndJudgesItBySize) {
  testing_support::expect_saved_and_judged_by_size(
      [this](const std::string& path) { return download(path); }, target_);
}

TEST_F(DownloadInstaller, KeepsOtherContentCodingsAsSent) {
  // "GZIP" is not exactly "gzip": the compressed bytes are the body.
  auto saved = download("/gzip/500000?coding=GZIP");
  // The exact-case mismatch means the body is not decoded. The saved compressed bytes are fewer
  // than the 500000 the path asks for, so the result is judged incomplete.
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), kIncomplete);
  const std::string content = content_of(target_);
  ASSERT_GE(content.size(), 2u);
  // The file starts with the two header bytes of a gzip stream, which shows the bytes were saved
  // as sent.
  EXPECT_EQ(static_cast<unsigned char>(content[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(content[1]), 0x8b);
}

TEST_F(DownloadInstaller, MakesTheSavedFileAProgramOfItsOwner) {
  auto saved = download("/bytes/500000");
  ASSERT_TRUE(saved.ok()) << saved.error();
  // Both the saved file and its folder must end up exactly 0700: read, write and execute for the
  // owner, nothing for group or others.
  struct stat facts {};
  ASSERT_EQ(::stat(target_.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(folder_.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
}

TEST_F(DownloadInstaller, StatusOf400OrMoreFailsAndLeavesTheOlderFile) {
  plant_older_file();
  testing_support::expect_error_statuses_refused(
      [this](const std::string& path) { return download(path); },
      [this](const std::string& path) { return server_->url(path); }, target_);
}

TEST_F(DownloadInstaller, FollowsFourRedirectsInARowAndRefusesTheFifth) {
  // Four redirects are within the limit, so the pattern arrives whole. The file is then removed so
  // the refused case below can show that nothing gets written.
  auto four = download("/redirect/4/bytes/500000");
  ASSERT_TRUE(four.ok()) << four.error();
  EXPECT_EQ(content_of(target_), pattern(500000));
  fs::remove(target_);

  // Counting from the current log size keeps requests made by earlier tests on the shared server
  // out of the count.
  const std::size_t before = server_->requests().size();
  auto five = download("/redirect/5/bytes/500000");
  ASSERT_FALSE(five.ok());
  // rfind at position 0 tests for a prefix. The message names /redirect/1, the last address
  // actually requested; its redirect to /bytes would have been the fifth.
  EXPECT_EQ(
      five.error().rfind(
          kNotDownloaded + server_->url("/redirect/1/bytes/500000") + ": Too Many Redirects", 0),
      0u)
      << five.error();
  // Five requests, each answered with a redirect; the target never asked for.
  EXPECT_EQ(server_->requests().size() - before, 5u);
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(DownloadInstaller, NeverFollowsARedirectToPlainHttp) {
  plant_older_file();
  // The server redirects to its own plain-HTTP port. The redirect must be refused before any
  // connection, so no logged request carries the http scheme and the older file is kept.
  auto saved = download("/redirect-http");
  ASSERT_FALSE(saved.ok());
  const std::string http_target =
      "http://localhost:" + std::to_string(server_->http_port()) + "/bytes/500000";
  EXPECT_EQ(saved.error(), kNotDownloaded + http_target +
                               ": Unknown Scheme: redirects are followed to https only");
  for (const std::string& request : server_->requests()) {
    EXPECT_EQ(request.find("\"scheme\": \"http\""), std::string::npos) << request;
  }
  EXPECT_EQ(content_of(target_), "older installer");
}

TEST_F(DownloadInstaller, SavesARedirectStatusWithoutLocationAndJudgesItsSize) {
  // A redirect status without a Location header is kept as the final answer and its body is saved.
  // With 1000 bytes instead of 500000 the size judgment fails, yet the short body still stays on
  // disk.
  auto whole = download("/found-no-location/500000");
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(content_of(target_), pattern(500000));

  auto short_body = download("/found-no-location/1000");
  ASSERT_FALSE(short_body.ok());
  EXPECT_EQ(short_body.error(), kIncomplete);
  EXPECT_EQ(content_of(target_), pattern(1000));
}

TEST_F(DownloadInstaller, ABodyCutShortIsReportedAndWhatArrivedStays) {
  // The error starts with kCut and adds detail after it, and the first 200000 pattern bytes remain
  // saved.
  auto saved = download("/cut/500000/200000");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind(kCut, 0), 0u) << saved.error();
  EXPECT_GT(saved.error().size(), kCut.size());
  EXPECT_EQ(content_of(target_), pattern(200000));
}

TEST_F(DownloadInstaller, TheTimeOutCoversTheBody) {
  // 10 kB a second keeps bytes arriving, yet the whole request runs out; the
  // limit leaves a loaded machine time for the handshake and the head.
  auto saved = download("/slow/500000", std::chrono::milliseconds(5000));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind(kCut, 0), 0u) << saved.error();
  EXPECT_NE(saved.error().find("timed out"), std::string::npos) << saved.error();
  // Whatever arrived before the time limit is kept, and it must be an exact prefix of the pattern.
  const std::string content = content_of(target_);
  EXPECT_GT(content.size(), 0u);
  EXPECT_LT(content.size(), 500000u);
  EXPECT_EQ(content, pattern(content.size()));
}

TEST_F(DownloadInstaller, ATargetInUseIsNotOverwritten) {
  // A running program cannot be opened for writing ("text file busy").
  fs::create_directories(folder_);
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
  // A copy of sleep is started from the target path itself, so the file becomes a running program.
  fs::copy_file("/bin/sleep", target_);
  const pid_t running = ::fork();
  // The child replaces itself through execl. _exit(127) runs only if the exec fails, and it skips
  // the parent's atexit handlers and test teardown.
  if (running == 0) {
    ::execl(target_.c_str(), "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(running, 0);
  const std::string before = content_of(target_);
  // The exec has to have happened before the download opens the file.
  const fs::path exe = "/proc/" + std::to_string(running) + "/exe";
  // Polls until the child's /proc exe link names the target, which proves the exec has happened.
  // The result is asserted only later, after the child is killed and reaped.
  const bool running_from_target = testing_support::eventually([&] {
    std::error_code ignored;
    return fs::read_symlink(exe, ignored) == target_;
  });
  auto saved = download("/bytes/500000");
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  // Assertions come after kill and waitpid, so a failed assertion cannot leave the sleeping child
  // running.
  ASSERT_TRUE(running_from_target);
  ASSERT_FALSE(saved.ok());
  // The error is kNotSaved followed by the system's text for ETXTBSY, and the running file's bytes
  // are unchanged.
  EXPECT_EQ(saved.error(), kNotSaved + system_text(ETXTBSY));
  EXPECT_TRUE(content_of(target_) == before);
}

TEST_F(DownloadInstaller, NeverWritesThroughALinkPlantedAtTheTarget) {
  fs::create_directories(folder_);
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path victim = home_ / "victim";
  std::ofstream(victim) << "precious";
  // The target is a symbolic link to a file in the home folder. The expected ELOOP is the error an
  // open that refuses to follow a final link reports, and the linked file keeps its content.
  fs::create_symlink(victim, target_);
  auto saved = download("/bytes/500000");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), kNotSaved + system_text(ELOOP));
  EXPECT_EQ(content_of(victim), "precious");
}

TEST_F(DownloadInstaller, RefusesAFolderOthersMayWrite) {
  fs::create_directories(folder_);
  // perms::all sets mode 0777, so group and others may write. The download is refused before the
  // target is created.
  fs::permissions(folder_, fs::perms::all, fs::perm_options::replace);
  auto saved = download("/bytes/500000");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), kNotSaved + folder_.string() + ": folder is not private to this user");
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(DownloadInstaller, SendsOneHttp11GetWithGzipAndIgnoresProxyVariables) {
  // A proxy that would refuse every connection.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    ::setenv(name, "http://127.0.0.1:9", 1);
  }
  // Nothing listens on loopback port 9, so success proves that none of these variables was used.
  // They are cleared before any assertion can return early, so later tests do not inherit them.
  const std::size_t before = server_->requests().size();
  auto saved = download("/bytes/500000");
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    ::unsetenv(name);
  }
  ASSERT_TRUE(saved.ok()) << saved.error();
  const auto requests = server_->requests();
  // Exactly one new request. Its logged fields must show HTTP/1.1, a wildcard Accept, gzip offered
  // and a libcurl user agent.
  ASSERT_EQ(requests.size() - before, 1u);
  const std::string& request = requests.back();
  EXPECT_NE(request.find("\"version\": \"HTTP/1.1\""), std::string::npos) << request;
  EXPECT_NE(request.find("\"accept\": \"*/*\""), std::string::npos) << request;
  EXPECT_NE(request.find("\"accept_encoding\": \"gzip\""), std::string::npos) << request;
  EXPECT_NE(request.find("\"user_agent\": \"libcurl/"), std::string::npos) << request;
}

TEST_F(DownloadInstaller, AnInstallerSignedByTheVendorsPublisherIsReadyToStart) {
  // fetch_installer downloads the file and then checks its signature. Both the plain path and the
  // gzip-coded path must yield the signed file byte for byte, which shows that a lower-case gzip
  // coding is decoded before saving.
  for (const std::string path : {"/installer/signed.exe", "/installer/signed.exe?coding=gzip"}) {
    SCOPED_TRACE(path);
    auto fetched = fetch_installer(server_->url(path), target_);
    ASSERT_TRUE(fetched.ok()) << fetched.error();
    EXPECT_EQ(fetched->path(), target_);
    EXPECT_TRUE(content_of(target_) == content_of(server_->installer_file("signed.exe")));
  }
}

TEST_F(DownloadInstaller, AnyOtherInstallerIsRefusedAndStaysWhole) {
  struct Row {
    std::string name;
    std::string reason;
  };
  // Each row pairs an installer the server offers with the start of the reason that must follow
  // kUnsigned. Three files share the generic verification failure, and the detail after it is left
  // unchecked.
  const Row rows[] = {
      {"unsigned.exe", "no signature was present in the file"},
      {"other-publisher.exe", "signed by \"Otro Editor\""},
      {"broken-signature.exe", "the signature does not verify: "},
      {"modified.exe", "the file was changed after it was signed"},
      {"untrusted.exe", "the signature does not verify: "},
      {"swapped-content.exe", "the signature does not verify: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto fetched = fetch_installer(server_->url("/installer/" + row.name), target_);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().rfind(kUnsigned + row.reason, 0), 0u) << fetched.error();
    // Left as a failed start leaves it: complete, where it was saved.
    EXPECT_TRUE(content_of(target_) == content_of(server_->installer_file(row.name)));
  }
}

TEST_F(DownloadInstaller, NoAnswerIsADownloadFailureThatSavesNothing) {
  plant_older_file();
  // Port 9 on loopback: nothing listens there.
  auto saved = download_installer("https://localhost:9/setup.exe", target_);
  ASSERT_FALSE(saved.ok());
  // A connection failure is reported as a download failure naming the address, and the planted
  // older file is untouched.
  EXPECT_EQ(
      saved.error().rfind(kNotDownloaded + "https://localhost:9/setup.exe: Connection Failed: ", 0),
      0u)
      << saved.error();
  EXPECT_EQ(content_of(target_), "older installer");
}

}  // namespace
}  // namespace pelora::commands
