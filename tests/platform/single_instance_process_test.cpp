// Real processes play the starts of one application: this test program
// re-runs itself as an application start when the environment asks it to.

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "../support/eventually.h"
#include "platform/single_instance.h"

namespace pelora::platform {
namespace {

using pelora::testing_support::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* identifier_variable = "SINGLE_INSTANCE_TEST_ID";
constexpr const char* report_variable = "SINGLE_INSTANCE_TEST_REPORT";
constexpr char field_separator = '\x1f';

// ---- The application start played by a child process ----

class LoopOnlyApp final : public App {
 public:
  explicit LoopOnlyApp(GMainLoop* loop) : loop_(loop) {}
  void run_on_main(std::function<void()> task) override { task(); }
  void request_exit(int) override { g_main_loop_quit(loop_); }
  std::shared_ptr<Window> window(std::string_view) override { return nullptr; }
  Result<std::shared_ptr<Window>> create_window(const WindowSpec&, WebViewOptions) override {
    return make_error("no windows here");
  }

 private:
  GMainLoop* loop_;
};

void append_line(const std::string& path, const std::string& line) {
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << line << '\n';
}

[[noreturn]] void play_application_start(const std::string& identifier, const std::string& report) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  LoopOnlyApp app(loop);
  auto plugin = make_single_instance_plugin(
      "single-instance", identifier,
      [&report](App&, std::vector<std::string> args, std::string working_directory) {
        std::string line = "hand-over" + std::string(1, field_separator) + working_directory;
        for (const auto& arg : args) line += field_separator + arg;
        append_line(report, line);
      });
  if (plugin->name() != "single-instance") std::_Exit(4);
  if (auto started = plugin->initialize(app); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    std::_Exit(3);
  }
  // The test stops this process with SIGTERM as soon as it reads the report,
  // so the handler must be in place before the report is written.
  g_unix_signal_add(
      SIGTERM,
      [](gpointer data) {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  append_line(report, "first " + std::to_string(::getpid()));
  g_main_loop_run(loop);
  plugin->shutdown();
  plugin.reset();
  g_main_loop_unref(loop);
  std::exit(0);
}

[[maybe_unused]] const bool played_start = [] {
  const char* identifier = std::getenv(identifier_variable);
  const char* report = std::getenv(report_variable);
  if (identifier != nullptr && report != nullptr) play_application_start(identifier, report);
  return false;
}();

// ---- The tests' side ----

std::string own_executable() { return fs::read_symlink("/proc/self/exe").string(); }

struct Report {
  std::vector<pid_t> firsts;
  std::vector<std::vector<std::string>> hand_overs;  // working directory, then args
};

class SingleInstanceProcesses : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/si-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    runtime_dir_ = root_ / "runtime";
    ASSERT_EQ(::mkdir(runtime_dir_.c_str(), 0700), 0);
    report_ = (root_ / "report").string();
  }

  void TearDown() override {
    for (pid_t pid : running_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  pid_t start(const fs::path& working_directory, const std::vector<std::string>& extra_args = {},
              const std::map<std::string, std::string>& environment_changes = {}) {
    std::map<std::string, std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const auto eq = entry.find('=');
      if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    environment["XDG_RUNTIME_DIR"] = runtime_dir_.string();
    environment[identifier_variable] = identifier_;
    environment[report_variable] = report_;
    for (const auto& [key, value] : environment_changes) environment[key] = value;

    std::vector<std::string> env_strings;
    for (const auto& [key, value] : environment) env_strings.push_back(key + "=" + value);
    std::vector<std::string> args = {executable_};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(working_directory.c_str()) != 0) ::_exit(126);
      ::execve(executable_.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    running_.insert(pid);
    return pid;
  }

  // The exit status of a child that ended by itself.
  int wait_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    running_.erase(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  int stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    return wait_exit(pid);
  }

  bool still_running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

  Report report() const {
    Report r;
    std::ifstream in(report_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("first ", 0) == 0) {
        r.firsts.push_back(std::stoi(line.substr(6)));
        continue;
      }
      std::vector<std::string> fields;
      std::stringstream stream(line);
      std::string field;
      while (std::getline(stream, field, field_separator)) fields.push_back(field);
      if (line.back() == field_separator) fields.emplace_back();
      fields.erase(fields.begin());  // "hand-over"
      r.hand_overs.push_back(fields);
    }
    return r;
  }

  bool has_first() const { return !report().firsts.empty(); }

  pid_t start_first() {
    const pid_t pid = start(root_);
    EXPECT_TRUE(eventually([&] { return has_first() || !still_running(pid); }));
    EXPECT_EQ(report().firsts, std::vector<pid_t>{pid});
    return pid;
  }

  fs::path lock_path() const { return runtime_dir_ / (identifier_ + "-sim"); }
  fs::path endpoint_path() const {
    return runtime_dir_ / (identifier_ + "-sic." + identifier_ + "-siw");
  }

  const std::string identifier_ = "org.example.Tool";
  std::string identifier_override_;
  const std::string executable_ = own_executable();
  fs::path root_;
  fs::path runtime_dir_;
  std::string report_;
  std::set<pid_t> running_;
};

TEST_F(SingleInstanceProcesses, SecondStartHandsOverItsCommandLineAndEndsWithZero) {
  const pid_t first = start_first();
  EXPECT_TRUE(fs::is_regular_file(lock_path()));
  EXPECT_TRUE(fs::is_socket(endpoint_path()));

  const fs::path elsewhere = root_ / "otra carpeta";
  fs::create_directory(elsewhere);
  const pid_t second = start(elsewhere, {"--flag", "dos palabras", "\xFF"});
  EXPECT_EQ(wait_exit(second), 0);

  // The first instance answers only after its handler ran.
  const Report r = report();
  EXPECT_EQ(r.firsts, std::vector<pid_t>{first});
  const std::vector<std::string> expected = {elsewhere.string(), executable_, "--flag",
                                             "dos palabras", "\xEF\xBF\xBD"};
  EXPECT_EQ(r.hand_overs, std::vector<std::vector<std::string>>{expected});
  EXPECT_TRUE(still_running(first));

  EXPECT_EQ(stop(first), 0);
  EXPECT_FALSE(fs::exists(endpoint_path()));
}

TEST_F(SingleInstanceProcesses, TwentySimultaneousStartsLeaveOneInstance) {
  std::set<pid_t> started;
  for (int i = 0; i < 20; ++i) started.insert(start(root_, {"start-" + std::to_string(i)}));

  std::map<pid_t, int> ended;
  ASSERT_TRUE(eventually([&] {
    for (pid_t pid : started) {
      int status = 0;
      if (!ended.count(pid) && ::waitpid(pid, &status, WNOHANG) == pid) {
        running_.erase(pid);
        ended[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      }
    }
    return ended.size() >= 19;
  }));

  const Report r = report();
  ASSERT_EQ(r.firsts.size(), 1u);
  const pid_t survivor = r.firsts.front();
  EXPECT_EQ(ended.size(), 19u);
  EXPECT_EQ(ended.count(survivor), 0u);
  for (const auto& [pid, code] : ended) EXPECT_EQ(code, 0) << pid;
  EXPECT_TRUE(still_running(survivor));
  EXPECT_EQ(r.hand_overs.size(), 19u);

  EXPECT_EQ(stop(survivor), 0);
}

TEST_F(SingleInstanceProcesses, KilledFirstInstanceDoesNotBlockTheNextStart) {
  const pid_t crashed = start_first();
  ::kill(crashed, SIGKILL);
  EXPECT_EQ(wait_exit(crashed), 1000 + SIGKILL);
  ASSERT_TRUE(fs::is_socket(endpoint_path())) << "the crash should leave its endpoint behind";
  fs::remove(report_);

  const pid_t next = start_first();
  const pid_t later = start(root_, {"later"});
  EXPECT_EQ(wait_exit(later), 0);
  const Report r = report();
  ASSERT_EQ(r.hand_overs.size(), 1u);
  EXPECT_EQ(r.hand_overs[0].back(), "later");
  EXPECT_EQ(stop(next), 0);
}

TEST_F(SingleInstanceProcesses, LockHeldWithoutEndpointEndsWithZeroWithoutHandingOver) {
  const int lock = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  const pid_t second = start(root_, {"nobody listens"});
  EXPECT_EQ(wait_exit(second), 0);
  const Report r = report();
  EXPECT_TRUE(r.firsts.empty());
  EXPECT_TRUE(r.hand_overs.empty());
  EXPECT_FALSE(fs::exists(endpoint_path()));
  ::close(lock);
}

TEST_F(SingleInstanceProcesses, RuntimeFolderOthersCanEnterIsNotUsed) {
  ASSERT_EQ(::chmod(runtime_dir_.c_str(), 0777), 0);
  // A name of this test's own, since the fallback folder is shared by the user.
  identifier_override_ = "org.example.Tool" + std::to_string(::getpid());
  const fs::path fallback_lock = fs::path("/tmp/single-instance-" + std::to_string(::geteuid())) /
                                 (identifier_override_ + "-sim");
  const pid_t first = start(root_, {}, {{identifier_variable, identifier_override_}});
  ASSERT_TRUE(eventually([&] { return has_first() || !still_running(first); }));
  EXPECT_TRUE(fs::is_empty(runtime_dir_));
  EXPECT_TRUE(fs::exists(fallback_lock));
  struct stat st {};
  ASSERT_EQ(::stat(fallback_lock.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(stop(first), 0);
  fs::remove(fallback_lock);
}

// Sends one hand-over frame to `endpoint` and returns the answer read back,
// or -1 when the connection ended without one.
long long send_frame(const fs::path& endpoint, std::uint64_t kind, const std::string& data) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, endpoint.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -2;
  }
  std::string frame;
  for (std::uint64_t v : {kind, static_cast<std::uint64_t>(data.size())}) {
    for (int i = 0; i < 8; ++i) frame.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  frame += data;
  if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
    ::close(fd);
    return -3;
  }
  unsigned char answer[8];
  std::size_t got = 0;
  while (got < sizeof answer) {
    const ssize_t n = ::recv(fd, answer + got, sizeof answer - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != sizeof answer) return -1;
  long long value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | answer[i];
  return value;
}

TEST_F(SingleInstanceProcesses, ReceiverAnswersEveryKindAndHandsOnlyKnownKinds) {
  const pid_t first = start_first();
  EXPECT_EQ(send_frame(endpoint_path(), 1542, "/legacy|a|b"), 1);
  EXPECT_EQ(send_frame(endpoint_path(), 7, "/ignored\0x"), 1);
  EXPECT_EQ(send_frame(endpoint_path(), 1543, std::string("/current\0z", 10)), 1);
  const Report r = report();
  const std::vector<std::vector<std::string>> expected = {{"/legacy", "a", "b"}, {"/current", "z"}};
  EXPECT_EQ(r.hand_overs, expected);
  EXPECT_EQ(stop(first), 0);
}

TEST_F(SingleInstanceProcesses, AnotherUserCannotHandOverEvenWhenItReachesTheEndpoint) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const pid_t first = start_first();
  // Open the way on purpose, so that only the receiver's own check remains.
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(runtime_dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(endpoint_path().c_str(), 0777), 0);

  const pid_t stranger = ::fork();
  if (stranger == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const long long answer = send_frame(endpoint_path(), 1543, std::string("/stranger\0x", 11));
    // Reaching the endpoint is the point: the connection must be taken and
    // then ended, before or after the frame was sent, without an answer.
    ::_exit(answer == -1 || answer == -3 ? 0 : static_cast<int>(10 - answer));
  }
  int status = 0;
  ::waitpid(stranger, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the stranger's connection should end without an answer: " << status;
  EXPECT_TRUE(report().hand_overs.empty());
  EXPECT_TRUE(still_running(first));
  EXPECT_EQ(stop(first), 0);
}

}  // namespace
}  // namespace pelora::platform
