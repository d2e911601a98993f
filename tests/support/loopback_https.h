#pragma once
// A real HTTPS server on 127.0.0.1 (tests/support/https_test_server.py) with a
// certificate authority made for the run, and a private mount namespace in
// which the system's trust bundle also holds that authority: the code under
// test trusts the test server exactly as it trusts real ones, through the
// system store, with no test-only path of its own.

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pelora::testing_support {

inline constexpr const char* kSystemTrustBundle = "/etc/ssl/certs/ca-certificates.crt";

class LoopbackHttpsServer {
 public:
  // Starts the server in a fresh folder; check started() before use.
  LoopbackHttpsServer() {
    char folder_template[] = "/tmp/pelora-https-XXXXXX";
    if (::mkdtemp(folder_template) == nullptr) return;
    folder_ = folder_template;
    int to_server[2];
    int from_server[2];
    if (::pipe2(to_server, O_CLOEXEC) != 0 || ::pipe2(from_server, O_CLOEXEC) != 0) return;
    const std::string script =
        std::string(PELORA_SOURCE_DIR) + "/tests/support/https_test_server.py";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_server[0], 0);
      ::dup2(from_server[1], 1);
      ::execlp("python3", "python3", script.c_str(), folder_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_server[0]);
    ::close(from_server[1]);
    stdin_of_server_ = to_server[1];
    FILE* out = ::fdopen(from_server[0], "r");
    if (out == nullptr) return;
    char line[4096];
    if (std::fgets(line, sizeof line, out) != nullptr) {
      std::istringstream fields(line);
      std::string word;
      fields >> word >> https_port_ >> http_port_ >> ca_file_;
      started_ = word == "ready" && https_port_ > 0;
    }
    std::fclose(out);
  }

  ~LoopbackHttpsServer() {
    if (stdin_of_server_ >= 0) ::close(stdin_of_server_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  bool started() const { return started_; }
  std::string url(const std::string& path) const {
    return "https://localhost:" + std::to_string(https_port_) + path;
  }
  int http_port() const { return http_port_; }
  // Both throw-away authorities: the server's and the one that signed the
  // installers (tests/support/code_signing.py).
  const std::string& ca_file() const { return ca_file_; }
  // The installer the server sends as /installer/<name>.
  std::string installer_file(const std::string& name) const {
    return folder_ + "/signing/installers/" + name;
  }

  // The request lines the server has logged so far, one JSON text each.
  std::vector<std::string> requests() const {
    std::ifstream log(folder_ + "/requests.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int stdin_of_server_ = -1;
  bool started_ = false;
  int https_port_ = 0;
  int http_port_ = 0;
  std::string ca_file_;
};

// Moves the calling thread (and the threads it starts afterwards) into a
// private mount namespace whose system trust bundle also holds `ca_file`.
// Returns why not, or nullopt on success. Needs root.
inline std::optional<std::string> trust_in_private_namespace(const std::string& ca_file) {
  if (::geteuid() != 0) return "needs root for a private mount namespace";
  const std::string bundle = "/tmp/pelora-trust-" + std::to_string(::getpid()) + ".pem";
  {
    std::ifstream system(kSystemTrustBundle);
    std::ifstream extra(ca_file);
    std::ofstream combined(bundle);
    combined << system.rdbuf() << "\n" << extra.rdbuf();
    if (!combined) return "cannot write " + bundle;
  }
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("making / private: ") + std::strerror(errno);
  }
  if (::mount(bundle.c_str(), kSystemTrustBundle, nullptr, MS_BIND, nullptr) != 0) {
    return std::string("bind-mounting the bundle: ") + std::strerror(errno);
  }
  // The mount holds the file; its name is not needed any more.
  std::filesystem::remove(bundle);
  return std::nullopt;
}

}  // namespace pelora::testing_support
