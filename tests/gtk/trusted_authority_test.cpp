// An extra certificate authority, trusted only when the application names
// one: its servers' pages load; any other certificate still fails.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "harness.h"

namespace pelora::test {
namespace {

// Test certificates made with openssl in a folder of the build tree.
class Certificates {
 public:
  // Makes two self-signed authorities and one leaf for each: server is signed by ca and impostor
  // by rogue. mkdtemp fills in the XXXXXX of pattern in place, so each instance gets a folder of
  // its own.
  Certificates() {
    const std::string parent = PELORA_BINARY_DIR "/test-data";
    std::filesystem::create_directories(parent);
    std::string pattern = parent + "/tls-XXXXXX";
    dir_ = mkdtemp(pattern.data());
    make_authority("ca");
    make_authority("rogue");
    make_leaf("server", "ca");
    make_leaf("impostor", "rogue");
  }
  // The error_code overload keeps remove_all from throwing inside the destructor.
  ~Certificates() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

 private:
  // An ASSERT in this helper records the failure but returns only from run, so the constructor
  // goes on to the next command.
  void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  }
  void make_authority(const std::string& name) {
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name + "-authority" +
        " -keyout " + file(name + ".key") + " -out " + file(name + ".pem"));
  }
  void make_leaf(const std::string& name, const std::string& authority) {
    run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + file(name + ".key") +
        " -out " + file(name + ".csr"));
    std::FILE* ext = std::fopen(file(name + ".ext").c_str(), "w");
    ASSERT_NE(ext, nullptr);
    std::fputs("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n", ext);
    std::fclose(ext);
    // -CAcreateserial writes the authority's serial file into the same folder.
    run("openssl x509 -req -days 2 -in " + file(name + ".csr") + " -CA " +
        file(authority + ".pem") + " -CAkey " + file(authority + ".key") +
        " -CAcreateserial -extfile " + file(name + ".ext") + " -out " + file(name + ".pem"));
  }
  std::string dir_;
};

// trust_authority says whether ca.pem is named as the extra authority, server says which leaf the
// server presents, and loads says whether the page is expected to load.
struct TrustCase {
  const char* name;
  bool trust_authority;
  const char* server;
  bool loads;
};

class TrustedAuthority : public testing::TestWithParam<TrustCase> {};

TEST_P(TrustedAuthority, OnlyCertificatesOfTheNamedAuthorityAreAccepted) {
  const TrustCase& c = GetParam();
  Certificates certificates;
  LoopbackHttpServer server(page("await pelora.invoke('report', location.href);"),
                            certificates.file(std::string(c.server) + ".pem"),
                            certificates.file(std::string(c.server) + ".key"));
  TestApp test({});
  test.context.windows.front().url = server.origin() + "/start";
  if (c.trust_authority) test.context.trusted_ca_file = certificates.file("ca.pem");
  int tls_failures = 0;
  // The callback counts the failure and ends the run with exit code 3, which a normal finish never
  // returns. The heap-allocated std::function is deleted by the destroy notifier when the handler
  // is disconnected.
  test.setup = [&](App& app) -> platform::Result<void> {
    // Runs after the framework's own handler, which stops the signal when
    // it accepted the certificate.
    g_signal_connect_data(
        find_web_view("main"), "load-failed-with-tls-errors",
        G_CALLBACK(
            +[](WebKitWebView*, char*, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
              (*static_cast<std::function<void()>*>(data))();
              // Returning TRUE stops the signal here.
              return TRUE;
            }),
        std::make_unique<std::function<void()>>([&] {
          ++tls_failures;
          app.request_exit(3);
        }).release(),
        +[](gpointer data, GClosure*) {
          std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data));
        },
        G_CONNECT_DEFAULT);
    return platform::success();
  };
  // The single report of location.href ends the run.
  test.done_when = [](const auto& reports) { return !reports.empty(); };

  const int code = test.run();
  if (c.loads) {
    EXPECT_EQ(code, 0);
    ASSERT_EQ(test.reports.size(), 1u);
    EXPECT_EQ(test.reports[0].text, "\"" + server.origin() + "/start\"");
    EXPECT_EQ(tls_failures, 0);
  } else {
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(test.reports.empty());
    EXPECT_EQ(tls_failures, 1);
  }
}

// The last argument names each instance after TrustCase::name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrustedAuthority,
    testing::Values(TrustCase{"AuthoritysServer", true, "server", true},
                    TrustCase{"OtherAuthoritysServer", true, "impostor", false},
                    TrustCase{"NoAuthorityNamed", false, "server", false}),
    [](const testing::TestParamInfo<TrustCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pelora::test
