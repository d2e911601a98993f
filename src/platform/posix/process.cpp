#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/os_error.h"
#include "platform/posix/unique_fd.h"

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

}  // namespace

Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  if (contains_nul(program)) return make_error("nul byte found in provided data");
  // Everything the children need is built before forking: they may not
  // allocate.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) {
    if (contains_nul(arg)) return make_error("nul byte found in provided data");
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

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
      ::execvp(argv[0], argv.data());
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
  if (got <= 0) return success();
  if (code == ENOENT && program.find('/') == std::string::npos) {
    return make_error("program not found");
  }
  return make_error(os_error_text(code));
}

}  // namespace pelora::platform
