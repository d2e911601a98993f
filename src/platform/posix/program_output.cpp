/*
 * Runs a program, looked up through PATH when its name has no slash, with stdin read from
 * /dev/null and stdout fed into a pipe, and returns all it wrote once it exits with status 0. The
 * two small classes tie the spawn file actions and attributes to scope, so every return path
 * destroys them. The argument vector points into the caller's strings, which must outlive the
 * spawn.
 */
#include "platform/program_output.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/os_error.h"
#include "platform/posix/unique_fd.h"

namespace pelora::platform {
namespace {

using posix::os_error_text;
using posix::UniqueFd;

class SpawnFileActions {
 public:
  SpawnFileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Arguments reach the system as C strings, where a nul would silently cut them short.
bool contains_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

Result<std::string> program_output(const std::string& program,
                                   const std::vector<std::string>& args) {
  if (contains_nul(program)) return make_error("nul byte found in provided data");
  std::vector<char*> argv;
  // One slot for the program, one per argument and one for the closing null pointer; two arguments
  // give four entries.
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) {
    if (contains_nul(arg)) return make_error("nul byte found in provided data");
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

  int ends[2];
  // O_CLOEXEC keeps both ends out of the child; the dup2 onto stdout gives the child a copy
  // without the flag.
  if (::pipe2(ends, O_CLOEXEC) != 0) return make_error(os_error_text(errno));
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);

  SpawnFileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
  // The program starts with the signal handling a fresh process has, not
  // with whatever this process has blocked or ignored.
  SpawnAttributes attributes;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigmask(attributes.get(), &none);
  ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int failed =
      ::posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ);
  // Closing this process's write end lets read return 0 once the child closes its stdout; kept
  // open, the loop below would block forever.
  write_end.reset();
  if (failed != 0) {
    // ENOENT for a bare name means the PATH search found nothing.
    if (failed == ENOENT && program.find('/') == std::string::npos) {
      return make_error("program not found");
    }
    return make_error(os_error_text(failed));
  }

  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  // A program that still writes after a failed read ends on the broken pipe
  // instead of blocking the wait below.
  read_end.reset();
  // Waiting for this one child only leaves every other child to its owner.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return make_error(os_error_text(errno));
  }
  // A child ended by a signal fails here just as a nonzero exit code does.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return make_error(program + " did not end with status 0");
  }
  return output;
}

}  // namespace pelora::platform
