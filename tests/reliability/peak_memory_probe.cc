// Runs a program and tells its peak resident memory. The test that wants the
// figure starts this small probe, which starts the program in turn: the peak
// of a process forked straight from a large test would count the pages of
// the test that it inherits.
//
// Usage: quipstow_peak_memory PROGRAM [ARGUMENT...]; the peak in KiB goes to
// descriptor 3, the program's exit status or signal is passed on.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
  constexpr int kReportDescriptor = 3;
  constexpr int kCannotRun = 127;
  if (argc < 2) return kCannotRun;
  ::fcntl(kReportDescriptor, F_SETFD, FD_CLOEXEC);
  pid_t child = ::fork();
  if (child < 0) return kCannotRun;
  if (child == 0) {
    ::execv(argv[1], argv + 1);
    ::_exit(kCannotRun);
  }
  int status = 0;
  struct rusage usage = {};
  while (::wait4(child, &status, 0, &usage) < 0) {
  }
  ::dprintf(kReportDescriptor, "%ld\n", usage.ru_maxrss);
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    std::raise(WTERMSIG(status));
  }
  return WEXITSTATUS(status);
}
