/*
 * Runs one command as a whole process and prints "<nanoseconds> <KiB>": the
 * wall time from just before the process is started until it has ended, and
 * its peak resident set size. Its standard input, output and error are
 * /dev/null, or the output is FILE with -o FILE.
 *
 *   spawn [-o FILE] COMMAND [ARGUMENT...]
 *
 * Linux counts in a process's peak RSS the pages of whatever ran in it before
 * exec, so this launcher is linked statically and kept small: its own few
 * hundred KiB then never stand in for the peak of the command it runs.
 */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static long long nowNanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

int main(int argc, char **argv) {
  const char *output = "/dev/null";
  int first = 1;
  if (argc > 3 && strcmp(argv[1], "-o") == 0) {
    output = argv[2];
    first = 3;
  }
  if (first >= argc) {
    fputs("usage: spawn [-o FILE] COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output,
                                   O_WRONLY | O_CREAT | O_TRUNC, 0666);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  long long start = nowNanoseconds();
  pid_t child;
  int error =
      posix_spawn(&child, argv[first], &actions, NULL, argv + first, environ);
  if (error != 0) {
    fprintf(stderr, "spawn: %s: %s\n", argv[first], strerror(error));
    return 2;
  }
  int status;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) {
    perror("wait4");
    return 2;
  }
  long long elapsed = nowNanoseconds() - start;
  printf("%lld %ld\n", elapsed, usage.ru_maxrss);
  if (!WIFEXITED(status)) return 2;
  return WEXITSTATUS(status) == 0 ? 0 : 1;
}
