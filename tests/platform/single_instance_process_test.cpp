// Real processes play the starts of one application: this test program
// re-runs itself as an application start when the environment asks it to.

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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

// Only when both variables are set does this binary play an application start instead of running
// the tests; see played_start.
constexpr const char* identifier_variable = "SINGLE_INSTANCE_TEST_ID";
constexpr const char* report_variable = "SINGLE_INSTANCE_TEST_REPORT";
// A control byte keeps spaces and '|' inside arguments within one field of a report line.
constexpr char field_separator = '\x1f';

// ---- The application start played by a child process ----

// The report of the start, opened once: at the descriptor limit no file could
// be opened any more.
int report_fd = -1;

// One write per line on an O_APPEND descriptor, so each line lands at the current end even when
// several starts share the report; a short or failed write ends the process with 5.
void append_line(const std::string& line) {
  const std::string text = line + '\n';
  if (::write(report_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    // _Exit skips destructors and atexit handlers, leaving the exit code as the only signal.
    std::_Exit(5);
  }
}

// The smallest App the plugin can run with: main-thread tasks run inline, an exit request quits
// the GLib loop, there are no windows, and each change of foreground permission is logged to the
// report.
class LoopOnlyApp final : public App {
 public:
  explicit LoopOnlyApp(GMainLoop* loop) : loop_(loop) {}
  // nullopt means the permission was withdrawn; otherwise its three fields are written after
  // field_separator, which report() later turns into '|'.
  void allow_foreground(std::optional<ForegroundPermission> permission) override {
    if (!permission) {
      append_line("permission withdrawn");
      return;
    }
    append_line("permission" + std::string(1, field_separator) + permission->startup_id +
                field_separator + permission->activation_token + field_separator +
                std::to_string(permission->user_time));
  }
  // Runs the task at once on the calling thread rather than queueing it on the loop.
  void run_on_main(std::function<void()> task) override { task(); }
  void request_exit(int) override { g_main_loop_quit(loop_); }
  std::shared_ptr<Window> window(std::string_view) override { return nullptr; }
  Result<std::shared_ptr<Window>> create_window(const WindowSpec&, WebViewOptions) override {
    return make_error("no windows here");
  }

 private:
  GMainLoop* loop_;
};

// Runs in the child: exits 6 if the report cannot be opened, 4 on an unexpected plugin name, 3
// with the error on stderr if initialize fails, and 0 after the loop ends.
[[noreturn]] void play_application_start(const std::string& identifier, const std::string& report) {
  report_fd = ::open(report.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (report_fd < 0) std::_Exit(6);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  LoopOnlyApp app(loop);
  // The handler writes one report line per hand-over: the marker, the working directory, then each
  // argument, each after field_separator.
  auto plugin = make_single_instance_plugin(
      "single-instance", identifier,
      [](App&, std::vector<std::string> args, std::string working_directory) {
        std::string line = "hand-over" + std::string(1, field_separator) + working_directory;
        for (const auto& arg : args) line += field_separator + arg;
        append_line(line);
      });
  if (plugin->name() != "single-instance") std::_Exit(4);
  // Only the start that keeps running gets past here: the tests expect every later start to end
  // with 0 without ever writing a first line.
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
  // The line start_first waits for; the pid tells the tests which of many starts stayed.
  append_line("first " + std::to_string(::getpid()));
  g_main_loop_run(loop);
  // The plugin is shut down before it is released; the tests expect the endpoint to be gone once
  // this process has exited with 0.
  plugin->shutdown();
  plugin.reset();
  g_main_loop_unref(loop);
  // Unlike _Exit, std::exit runs static destructors and flushes the C streams.
  std::exit(0);
}

// Evaluated during static initialization, before gtest's main runs, so a child started with both
// variables never reaches the test runner.
[[maybe_unused]] const bool played_start = [] {
  const char* identifier = std::getenv(identifier_variable);
  const char* report = std::getenv(report_variable);
  // play_application_start never returns, so false is only ever returned in the test runner.
  if (identifier != nullptr && report != nullptr) play_application_start(identifier, report);
  return false;
}();

// ---- The tests' side ----

// The running binary by the kernel's own link to it, which still works where a
// test has hidden the binary's folder (a private /tmp over a checkout in /tmp).
std::string own_executable() { return "/proc/self/exe"; }

// What report() parsed from the shared report file, in file order.
struct Report {
  std::vector<pid_t> firsts;
  std::vector<std::vector<std::string>> hand_overs;  // working directory, then args
  // Every line about the foreground permission, in order, hand-overs marked.
  std::vector<std::string> permission_events;
};

class SingleInstanceProcesses : public testing::Test {
 protected:
  // Each test gets a fresh folder under /tmp holding a runtime folder and a home folder, both
  // 0700, which start() hands to the children as XDG_RUNTIME_DIR and HOME.
  void SetUp() override {
    char pattern[] = "/tmp/si-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    runtime_dir_ = root_ / "runtime";
    ASSERT_EQ(::mkdir(runtime_dir_.c_str(), 0700), 0);
    home_ = root_ / "home";
    ASSERT_EQ(::mkdir(home_.c_str(), 0700), 0);
    report_ = (root_ / "report").string();
  }

  // Kills and reaps any child a test left running, so no start outlives its folder; errors while
  // removing the folder are ignored.
  void TearDown() override {
    for (pid_t pid : running_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // An environment change of nullopt removes the variable.
  using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

  // Builds the child's environment from the test's own, points it at this test's folders, drops
  // any inherited startup id and activation token so that only a test can supply them, and applies
  // environment_changes last so they override everything.
  pid_t start(const fs::path& working_directory, const std::vector<std::string>& extra_args = {},
              const EnvironmentChanges& environment_changes = {}, rlim_t descriptor_limit = 0) {
    std::map<std::string, std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const auto eq = entry.find('=');
      if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    environment["XDG_RUNTIME_DIR"] = runtime_dir_.string();
    environment["HOME"] = home_.string();
    environment.erase("DESKTOP_STARTUP_ID");
    environment.erase("XDG_ACTIVATION_TOKEN");
    environment[identifier_variable] = identifier_;
    environment[report_variable] = report_;
    for (const auto& [key, value] : environment_changes) {
      if (value) {
        environment[key] = *value;
      } else {
        environment.erase(key);
      }
    }

    std::vector<std::string> env_strings;
    for (const auto& [key, value] : environment) env_strings.push_back(key + "=" + value);
    std::vector<std::string> args = {executable_};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    // argv and envp point into args and env_strings, which must stay alive until execve; the
    // child's copy of memory keeps them valid after fork.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    // Exit codes 126, 125 and 127 tell a failed chdir, setrlimit or execve apart from the codes
    // the start itself uses.
    if (pid == 0) {
      if (::chdir(working_directory.c_str()) != 0) ::_exit(126);
      // A descriptor_limit of 0 leaves the inherited limit alone; otherwise both soft and hard
      // limits are set to it.
      const rlimit limit{descriptor_limit, descriptor_limit};
      if (descriptor_limit != 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(125);
      ::execve(executable_.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    // Recorded so that TearDown can kill the child if the test never waits for it.
    running_.insert(pid);
    return pid;
  }

  // The exit status of a child that ended by itself.
  int wait_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    running_.erase(pid);
    // A normal exit gives its code; death by a signal gives 1000 plus the signal number, which
    // cannot clash with an exit code of 0 to 255, so SIGKILL gives 1009.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  // SIGTERM is what the start's GLib handler turns into a normal shutdown ending with 0.
  int stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    return wait_exit(pid);
  }

  // WNOHANG returns 0 while the child runs; once it has ended, this call reaps it and returns
  // false.
  bool still_running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

  // Rereads the whole report on each call. Lines starting "first " give pids, "permission" lines
  // are kept with '|' in place of the separator, and any other line is taken as a hand-over, whose
  // marker also goes into permission_events so the order of permission changes around hand-overs
  // can be checked.
  Report report() const {
    Report r;
    std::ifstream in(report_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("first ", 0) == 0) {
        r.firsts.push_back(std::stoi(line.substr(6)));
        continue;
      }
      if (line.rfind("permission", 0) == 0) {
        std::replace(line.begin(), line.end(), field_separator, '|');
        r.permission_events.push_back(line);
        continue;
      }
      r.permission_events.push_back("hand-over");
      std::vector<std::string> fields;
      std::stringstream stream(line);
      std::string field;
      while (std::getline(stream, field, field_separator)) fields.push_back(field);
      // getline drops an empty trailing field: a line of marker, separator, "/d", separator gives
      // only "hand-over" and "/d", and the empty last argument is added back here.
      if (line.back() == field_separator) fields.emplace_back();
      fields.erase(fields.begin());  // "hand-over"
      r.hand_overs.push_back(fields);
    }
    return r;
  }

  bool has_first() const { return !report().firsts.empty(); }

  // A running start keeps the report open and appends to it.
  void clear_report() const {
    std::error_code missing;
    // Truncating in place keeps the running start's O_APPEND descriptor usable, its next line
    // landing at the new end; a missing file is ignored.
    fs::resize_file(report_, 0, missing);
  }

  // Waits until the start either reports itself or dies, then expects exactly one first line,
  // written by this pid.
  pid_t start_first() {
    const pid_t pid = start(root_);
    EXPECT_TRUE(eventually([&] { return has_first() || !still_running(pid); }));
    EXPECT_EQ(report().firsts, std::vector<pid_t>{pid});
    return pid;
  }

  // The file names the plugin is expected to create in the runtime folder, built from the
  // identifier as they stand.
  fs::path lock_path() const { return runtime_dir_ / (identifier_ + "-sim"); }
  fs::path endpoint_path() const {
    return runtime_dir_ / (identifier_ + "-sic." + identifier_ + "-siw");
  }

  // Given to every child through identifier_variable and used as the plugin identifier there.
  const std::string identifier_ = "org.example.Tool";
  const std::string executable_ = own_executable();
  fs::path root_;
  fs::path runtime_dir_;
  fs::path home_;
  std::string report_;
  std::set<pid_t> running_;
};

TEST_F(SingleInstanceProcesses, SecondStartHandsOverItsCommandLineAndEndsWithZero) {
  const pid_t first = start_first();
  // While it runs, the first start holds a lock file and listens on a socket endpoint.
  EXPECT_TRUE(fs::is_regular_file(lock_path()));
  EXPECT_TRUE(fs::is_socket(endpoint_path()));

  const fs::path elsewhere = root_ / "otra carpeta";
  fs::create_directory(elsewhere);
  // A folder name with a space, and an argument holding an invalid byte, check that both arrive
  // intact or, for the byte, replaced.
  const pid_t second = start(elsewhere, {"--flag", "dos palabras", "\xFF"});
  EXPECT_EQ(wait_exit(second), 0);

  // The first instance answers only after its handler ran.
  const Report r = report();
  EXPECT_EQ(r.firsts, std::vector<pid_t>{first});
  // The first argument is the second start's own argv[0], the executable path.
  const std::vector<std::string> expected = {elsewhere.string(), executable_, "--flag",
                                             "dos palabras", "\xEF\xBF\xBD"};
  EXPECT_EQ(r.hand_overs, std::vector<std::vector<std::string>>{expected});
  EXPECT_TRUE(still_running(first));

  EXPECT_EQ(stop(first), 0);
  // A clean stop removes the endpoint.
  EXPECT_FALSE(fs::exists(endpoint_path()));
}

TEST_F(SingleInstanceProcesses, TwentySimultaneousStartsLeaveOneInstance) {
  std::set<pid_t> started;
  // All twenty are forked without waiting in between, so they race for the lock.
  for (int i = 0; i < 20; ++i) started.insert(start(root_, {"start-" + std::to_string(i)}));

  std::map<pid_t, int> ended;
  // Polls every start with WNOHANG until 19 have ended; the survivor keeps running, so waiting for
  // all 20 would never finish.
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
  // The start that wrote the first line must not be among those that ended.
  EXPECT_EQ(ended.count(survivor), 0u);
  for (const auto& [pid, code] : ended) EXPECT_EQ(code, 0) << pid;
  EXPECT_TRUE(still_running(survivor));
  EXPECT_EQ(r.hand_overs.size(), 19u);

  EXPECT_EQ(stop(survivor), 0);
}

TEST_F(SingleInstanceProcesses, KilledFirstInstanceDoesNotBlockTheNextStart) {
  const pid_t crashed = start_first();
  ::kill(crashed, SIGKILL);
  // SIGKILL leaves the start no chance to clean up, hence the leftover socket file checked next.
  EXPECT_EQ(wait_exit(crashed), 1000 + SIGKILL);
  ASSERT_TRUE(fs::is_socket(endpoint_path())) << "the crash should leave its endpoint behind";
  // Emptied so that the next start's first line is the only one.
  clear_report();

  // The new start has to take over despite the leftover socket file and then receive hand-overs.
  const pid_t next = start_first();
  const pid_t later = start(root_, {"later"});
  EXPECT_EQ(wait_exit(later), 0);
  const Report r = report();
  ASSERT_EQ(r.hand_overs.size(), 1u);
  EXPECT_EQ(r.hand_overs[0].back(), "later");
  EXPECT_EQ(stop(next), 0);
}

TEST_F(SingleInstanceProcesses, LockHeldWithoutEndpointEndsWithZeroWithoutHandingOver) {
  // The test itself holds the lock with flock, as a running instance would, but never creates an
  // endpoint.
  const int lock = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  const pid_t second = start(root_, {"nobody listens"});
  // With nobody to receive, the start still ends with 0 and writes nothing to the report.
  EXPECT_EQ(wait_exit(second), 0);
  const Report r = report();
  EXPECT_TRUE(r.firsts.empty());
  EXPECT_TRUE(r.hand_overs.empty());
  EXPECT_FALSE(fs::exists(endpoint_path()));
  ::close(lock);
}

TEST_F(SingleInstanceProcesses, WithoutAPrivateRuntimeFolderTheHomeFolderIsUsed) {
  // A runtime folder open to everyone must be passed over just like a missing one; both cases fall
  // back to a folder under HOME.
  ASSERT_EQ(::chmod(runtime_dir_.c_str(), 0777), 0);
  const fs::path fallback = home_ / ".cache" / "single-instance";
  const struct {
    const char* name;
    EnvironmentChanges changes;
  } cases[] = {
      {"runtime folder others can enter", {}},
      {"no runtime folder at all", {{"XDG_RUNTIME_DIR", std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_report();
    const pid_t first = start(root_, {}, c.changes);
    ASSERT_TRUE(eventually([&] { return has_first() || !still_running(first); }));
    // Nothing may be created in the runtime folder that was passed over.
    EXPECT_TRUE(fs::is_empty(runtime_dir_));
    EXPECT_TRUE(fs::exists(fallback / (identifier_ + "-sim")));
    // owner_all is mode 0700: the fallback folder is open to its owner only.
    EXPECT_EQ(fs::status(fallback).permissions(), fs::perms::owner_all);
    const pid_t second = start(root_, {"second"}, c.changes);
    EXPECT_EQ(wait_exit(second), 0);
    EXPECT_EQ(report().hand_overs.size(), 1u);
    EXPECT_EQ(stop(first), 0);
  }
}

// Another user creates every folder name the program could use under /tmp
// before the user's first start. Runs in a mount namespace of its own with a
// /tmp of its own, so the squatted names exist nowhere else.
TEST_F(SingleInstanceProcesses, FoldersSquattedUnderTmpDoNotStopTheStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp and another user";
  // Outside /tmp, which is about to be replaced (the build may well live there).
  char pattern[] = "/var/tmp/single-instance-squat-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr) << std::strerror(errno);
  const fs::path outside = pattern;
  // root_ lay under the /tmp about to be hidden, so it is removed and replaced by a folder under
  // /var/tmp.
  fs::remove_all(root_);
  // unshare gives this process, and every child it forks later, a mount namespace of its own;
  // MS_PRIVATE stops the new /tmp mount from propagating to the host.
  ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
  ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  ASSERT_EQ(::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777"), 0) << std::strerror(errno);
  root_ = outside;
  home_ = root_ / "home";
  ASSERT_EQ(::mkdir(home_.c_str(), 0700), 0);
  report_ = (root_ / "report").string();

  // Creates 16 names, the base and then base.1 to base.15, each handed over to user and group
  // 65534.
  const std::string base = "/tmp/single-instance-" + std::to_string(::geteuid());
  for (int n = 0; n < 16; ++n) {
    const std::string path = n == 0 ? base : base + "." + std::to_string(n);
    ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  const EnvironmentChanges no_runtime_folder = {{"XDG_RUNTIME_DIR", std::nullopt}};
  // Without a runtime folder the start must still settle somewhere despite every squatted name.
  const pid_t first = start(root_, {}, no_runtime_folder);
  ASSERT_TRUE(eventually([&] { return has_first() || !still_running(first); }));
  EXPECT_EQ(report().firsts, std::vector<pid_t>{first});
  const pid_t second = start(root_, {"second"}, no_runtime_folder);
  EXPECT_EQ(wait_exit(second), 0);
  EXPECT_EQ(report().hand_overs.size(), 1u);
  EXPECT_EQ(stop(first), 0);
}

// Builds a raw message: kind and announced size as 8-byte little-endian numbers, then the data, so
// kind 1543 with 3 bytes of data gives 16 header bytes then those 3. A different announced_size
// lets a test state a false length; UINT64_MAX stands for the real size, so it cannot itself be
// announced.
std::string frame(std::uint64_t kind, const std::string& data,
                  std::uint64_t announced_size = UINT64_MAX) {
  if (announced_size == UINT64_MAX) announced_size = data.size();
  std::string out;
  for (std::uint64_t v : {kind, announced_size}) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  return out + data;
}

// Returns a connected stream socket or -1; the zeroed address and the copy limit keep sun_path
// NUL-terminated even when the path is cut.
int connect_to(const fs::path& endpoint) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, endpoint.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The answer read back on `fd`, or -1 when the connection ended without one.
long long read_answer(int fd) {
  // Reads until 8 bytes have arrived or the peer closes or fails; anything shorter counts as no
  // answer.
  unsigned char answer[8];
  std::size_t got = 0;
  while (got < sizeof answer) {
    const ssize_t n = ::recv(fd, answer + got, sizeof answer - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != sizeof answer) return -1;
  long long value = 0;
  // Little-endian, so the highest index is shifted in first.
  for (int i = 7; i >= 0; --i) value = (value << 8) | answer[i];
  return value;
}

// Sends `bytes` to `endpoint` (then ends the stream when asked) and returns
// the answer, -1 without one, -2 when nothing listens, -3 when the bytes
// could not all be sent.
long long send_bytes(const fs::path& endpoint, const std::string& bytes, bool end_stream = false) {
  const int fd = connect_to(endpoint);
  if (fd < 0) return -2;
  // MSG_NOSIGNAL makes a peer that already closed give an error instead of SIGPIPE.
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
    ::close(fd);
    return -3;
  }
  // Shutting down only the write side tells the receiver no more bytes follow while it can still
  // answer.
  if (end_stream) ::shutdown(fd, SHUT_WR);
  const long long answer = read_answer(fd);
  ::close(fd);
  return answer;
}

long long send_frame(const fs::path& endpoint, std::uint64_t kind, const std::string& data) {
  return send_bytes(endpoint, frame(kind, data));
}

TEST_F(SingleInstanceProcesses, ReceiverAnswersEveryKindAndHandsOnlyKnownKinds) {
  const pid_t first = start_first();
  // Every well-formed frame is answered with 1, even an unknown kind; only 1542 and 1543 reach the
  // handler.
  EXPECT_EQ(send_frame(endpoint_path(), 1542, "/legacy|a|b"), 1);
  EXPECT_EQ(send_frame(endpoint_path(), 7, "/ignored\0x"), 1);
  // The explicit length of 10 keeps the embedded NUL, which a plain literal would end the string
  // at.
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
    // The group is dropped before the user, since after setuid the process could no longer change
    // its group.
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

TEST_F(SingleInstanceProcesses, AWholeMessageIsHandledWhateverFollowsIt) {
  const pid_t first = start_first();
  const std::string message = frame(1543, std::string("/dir\0arg", 8));
  const struct {
    const char* name;
    std::string bytes;
    bool end_stream;
  } cases[] = {
      {"end of stream", message, true},
      {"bytes that make no frame", message + "\x01\x02\x03", false},
      {"another message", message + frame(1543, std::string("/other\0x", 8)), true},
      {"an announced size beyond the limit", message + frame(1543, "", UINT64_MAX - 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_report();
    EXPECT_EQ(send_bytes(endpoint_path(), c.bytes, c.end_stream), 1);
    const std::vector<std::vector<std::string>> expected = {{"/dir", "arg"}};
    EXPECT_EQ(report().hand_overs, expected);
  }
  EXPECT_EQ(stop(first), 0);
}

TEST_F(SingleInstanceProcesses, MessagesAreBoundedInSize) {
  const pid_t first = start_first();
  // The data is "/d", a NUL, then 'a' up to limit bytes in total, so the single argument is limit
  // - 3 bytes long.
  constexpr std::size_t limit = std::size_t{1} << 20;
  std::string largest = "/d";
  largest.push_back('\0');
  largest.resize(limit, 'a');
  EXPECT_EQ(send_bytes(endpoint_path(), frame(1543, largest)), 1);
  ASSERT_EQ(report().hand_overs.size(), 1u);
  EXPECT_EQ(report().hand_overs[0].back().size(), limit - 3);

  // Refused from the header on: the sender is cut off, not read to the end.
  const auto sent_before_cut_off = [&](std::uint64_t announced) {
    const int fd = connect_to(endpoint_path());
    const std::string header = frame(1543, "", announced);
    ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
    const long long answer = read_answer(fd);
    ::close(fd);
    return answer;
  };
  // One byte over the limit, and a far larger announcement, are both cut off without an answer
  // after only the 16 header bytes.
  EXPECT_EQ(sent_before_cut_off(limit + 1), -1);
  EXPECT_EQ(sent_before_cut_off(std::uint64_t{16} << 20), -1);
  EXPECT_EQ(report().hand_overs.size(), 1u);
  EXPECT_TRUE(still_running(first));
  EXPECT_EQ(stop(first), 0);
}

TEST_F(SingleInstanceProcesses, ConnectionsThatSendTooLittleAreDropped) {
  const pid_t first = start_first();
  const std::string message = frame(1543, std::string("/dir\0arg", 8));
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nothing at all", ""},
      {"half a header", message.substr(0, 7)},
      {"half a message", message.substr(0, message.size() - 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream stays open: only the receiver's deadline can end it.
    EXPECT_EQ(send_bytes(endpoint_path(), c.bytes), -1);
  }
  EXPECT_TRUE(report().hand_overs.empty());
  EXPECT_TRUE(still_running(first));
  EXPECT_EQ(stop(first), 0);
}

TEST_F(SingleInstanceProcesses, ASecondStartCarriesItsForegroundPermissionForTheHandlerOnly) {
  const pid_t first = start_first();
  // Without a startup id or token nothing about permission is logged, only the hand-over marker.
  const pid_t plain = start(root_, {"plain"});
  EXPECT_EQ(wait_exit(plain), 0);
  EXPECT_EQ(report().permission_events, std::vector<std::string>{"hand-over"});

  clear_report();
  const pid_t launched = start(root_, {"launched"},
                               {{"DESKTOP_STARTUP_ID", "launcher-7-host_TIME4242"},
                                {"XDG_ACTIVATION_TOKEN", "token-from-the-compositor"}});
  EXPECT_EQ(wait_exit(launched), 0);
  // The permission carries the startup id and token as given, plus the user time 4242 taken from
  // the TIME suffix of the startup id; it is granted before the handler runs and withdrawn right
  // after it.
  const std::vector<std::string> expected = {
      "permission|launcher-7-host_TIME4242|token-from-the-compositor|4242", "hand-over",
      "permission withdrawn"};
  EXPECT_EQ(report().permission_events, expected);
  ASSERT_EQ(report().hand_overs.size(), 1u);
  EXPECT_EQ(report().hand_overs[0].back(), "launched");
  EXPECT_EQ(stop(first), 0);
}

// Processor time (user and system) that `pid` has used so far.
std::chrono::milliseconds processor_time(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name sits in parentheses and may hold spaces, so fields are counted from the last
  // ')' on, starting at field 3; fields 14 and 15 are user and system time in clock ticks.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stoll(field);
  }
  // For example, 250 ticks at 100 ticks per second gives 2500 ms.
  return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

TEST_F(SingleInstanceProcesses, AtTheDescriptorLimitTheEndpointRestsAndStillServesASecondStart) {
  // The child is capped at 1024 descriptors while the test opens 1100 idle connections, more than
  // it can accept, so it stays at the limit.
  constexpr rlim_t running_limit = 1024;
  constexpr int idle_connections = 1100;
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  // The test's own process needs room for its 1100 sockets plus some spare descriptors.
  if (own.rlim_max < idle_connections + 64) GTEST_SKIP() << "this test may not open enough files";
  own.rlim_cur = own.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);

  const pid_t first = start(root_, {}, {}, running_limit);
  ASSERT_TRUE(eventually([&] { return has_first() || !still_running(first); }));
  std::vector<int> idle;
  for (int i = 0; i < idle_connections; ++i) {
    const int fd = connect_to(endpoint_path());
    ASSERT_GE(fd, 0) << "connection " << i;
    idle.push_back(fd);
  }
  // Every descriptor of the running start is taken and more wait to be
  // accepted: the loop must rest rather than spin.
  const auto busy_before = processor_time(first);
  const auto wall_before = std::chrono::steady_clock::now();
  const pid_t second = start(root_, {"at the limit"});
  EXPECT_EQ(wait_exit(second), 0);
  std::this_thread::sleep_for(1s);
  const auto busy = processor_time(first) - busy_before;
  const auto wall = std::chrono::steady_clock::now() - wall_before;
  // Over at least one second of wall time the start may use less than a quarter of it in processor
  // time; busy waiting at the limit would use nearly all of it.
  EXPECT_LT(busy * 4, wall) << "the running start used " << busy.count() << " ms of processor time";
  ASSERT_EQ(report().hand_overs.size(), 1u);
  EXPECT_EQ(report().hand_overs[0].back(), "at the limit");
  // The idle connections are closed before the stop so the start can shut down with descriptors to
  // spare.
  for (int fd : idle) ::close(fd);
  EXPECT_EQ(stop(first), 0);
}

}  // namespace
}  // namespace pelora::platform
