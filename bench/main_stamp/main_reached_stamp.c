// Preloaded into a program under measurement: writes the moment (CLOCK_REALTIME,
// nanoseconds) at which the program's main() is entered to the file named by
// MAIN_REACHED_STAMP, so exec -> main is measured with nothing added to the
// program. Dynamic loading, relocation and every static initialiser lie
// before that moment. With MAIN_REACHED_EXIT set the program then ends there.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef int (*main_function)(int, char**, char**);
typedef int (*start_main_function)(main_function, int, char**, void (*)(void), void (*)(void),
                                   void (*)(void), void*);

static main_function real_main;

static void write_stamp(long long nanoseconds) {
  const char* path = getenv("MAIN_REACHED_STAMP");
  if (path == NULL) return;
  // Only the first program of a run writes it.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  dprintf(fd, "%lld\n", nanoseconds);
  close(fd);
}

static int stamped_main(int argc, char** argv, char** envp) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  write_stamp((long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  // Start-up alone, timed many times over: the program ends where it begins.
  if (getenv("MAIN_REACHED_EXIT") != NULL) _exit(0);
  // The engine's helper processes inherit the environment: keep them unstamped.
  unsetenv("MAIN_REACHED_STAMP");
  unsetenv("LD_PRELOAD");
  return real_main(argc, argv, envp);
}

int __libc_start_main(main_function main, int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*rtld_fini)(void), void* stack_end) {
  start_main_function next = (start_main_function)dlsym(RTLD_NEXT, "__libc_start_main");
  real_main = main;
  return next(stamped_main, argc, argv, init, fini, rtld_fini, stack_end);
}
