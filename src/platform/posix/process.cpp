#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/os_error.h"
#include "platform/posix/program_file_handle.h"
#include "platform/posix/unique_fd.h"

extern char** environ;

namespace pelora::platform {
namespace {

using posix::os_error_text;
using posix::UniqueFd;

// Only async-signal-safe calls may follow a fork in a threaded process.
[[noreturn]] void report_and_exit(int fd, int code) {
  [[maybe_unused]] const auto ignored = ::write(fd, &code, sizeof code);
  _exit(127);
}

bool contains_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// argv for exec: the program's name, then `args`; nullopt when a text holds
// a NUL byte, which exec cannot pass.
std::optional<std::vector<char*>> make_argv(const std::string& program,
                                            const std::vector<std::string>& args) {
  if (contains_nul(program)) return std::nullopt;
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) {
    if (contains_nul(arg)) return std::nullopt;
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  return argv;
}

// The highest descriptor number this process may hold, for the fallback
// below; worked out before forking, since the child may only make system
// calls.
int highest_descriptor() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(INT_MAX)) {
    return INT_MAX;
  }
  return static_cast<int>(limit.rlim_cur) - 1;
}

// The started program gets the standard streams and nothing else of ours:
// whatever this process or a library in it opened without close-on-exec
// would otherwise stay open in the program, and in whatever it starts, for
// as long as they run. The descriptors are marked rather than closed, so
// that the pipe reporting a failed exec stays open until the exec.
void close_on_exec_above_standard_streams(int highest) {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11 know no such flag, and a sandbox may refuse the call.
  for (long fd = 3; fd <= highest; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// Starts argv[0] by search, or the file open at `program_fd` when it is not
// negative, and returns the errno of a failed start (0 when it started).
Result<int> start_detached(std::vector<char*>& argv, int program_fd) {
  const int highest = highest_descriptor();
  // The grandchild reports a failed exec through this pipe; a successful exec
  // closes it (close-on-exec), so end of file means the program started.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return make_error(os_error_text(errno));
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);

  // Forking twice lets the program be adopted by init (or the nearest
  // subreaper): nobody here waits for it, and no zombie is left when it ends.
  // The short-lived middle process is reaped right below, by its own pid, so
  // no SIGCHLD handling of the toolkit is disturbed.
  const pid_t middle = ::fork();
  if (middle < 0) return make_error(os_error_text(errno));
  if (middle == 0) {
    const pid_t child = ::fork();
    if (child < 0) report_and_exit(write_end.get(), errno);
    if (child == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGPIPE, SIG_DFL);
      close_on_exec_above_standard_streams(highest);
      if (program_fd >= 0) {
        // A script is read by its interpreter through /dev/fd/<n>, so the
        // descriptor has to survive the exec.
        if (::fcntl(program_fd, F_SETFD, 0) != 0) report_and_exit(write_end.get(), errno);
        ::fexecve(program_fd, argv.data(), environ);
      } else {
        ::execvp(argv[0], argv.data());
      }
      report_and_exit(write_end.get(), errno);
    }
    _exit(0);
  }
  write_end.reset();
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }

  int code = 0;
  ssize_t got;
  do {
    got = ::read(read_end.get(), &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  return got <= 0 ? 0 : code;
}

// Whether a search for `program` on the search path meets a file of that
// name, as execvp searches: each entry of PATH in turn (an empty one is the
// working folder), or the system's default path when PATH is not set. A
// file that was found and still could not be started is not "not found":
// a script whose interpreter is missing fails with the same code as a
// missing file.
bool found_on_search_path(const std::string& program) {
  if (program.empty()) return false;
  const char* search = std::getenv("PATH");
  std::string default_path;
  if (search == nullptr) {
    const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    default_path.assign(size, '\0');
    if (size > 0) ::confstr(_CS_PATH, default_path.data(), size);
    default_path.resize(size > 0 ? size - 1 : 0);
    search = default_path.c_str();
  }
  std::string_view rest(search);
  while (true) {
    const auto end = rest.find(':');
    const std::string_view folder = rest.substr(0, end);
    const std::string candidate =
        (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
    struct stat facts {};
    if (::stat(candidate.c_str(), &facts) == 0) return true;
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  // Everything the children need is built before forking: they may not
  // allocate.
  auto argv = make_argv(program, args);
  if (!argv) return make_error("nul byte found in provided data");
  auto failed = start_detached(*argv, -1);
  if (!failed) return std::move(failed).take_error();
  if (*failed == 0) return success();
  if (*failed == ENOENT && program.find('/') == std::string::npos &&
      !found_on_search_path(program)) {
    return make_error("program not found");
  }
  return make_error(os_error_text(*failed));
}

Result<void> spawn_detached(const ProgramFile& program, const std::vector<std::string>& args) {
  const std::string name = program.path().string();
  auto argv = make_argv(name, args);
  if (!argv) return make_error("nul byte found in provided data");
  auto failed = start_detached(*argv, program.handle().fd.get());
  if (!failed) return std::move(failed).take_error();
  if (*failed == 0) return success();
  return make_error(os_error_text(*failed));
}

}  // namespace pelora::platform
