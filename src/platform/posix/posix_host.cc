#include "platform/posix/posix_host.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/ending_signals.h"
#include "platform/posix/retry.h"

namespace quipstow {
namespace {

void onBreakKey(int) {
  int savedErrno = errno;
  ConsoleHost::breakKeyPressed();
  errno = savedErrno;
}

// Restarted calls: a break never interrupts a file operation; it ends a
// wait without end from inside the handler (BreakableWait). A break key that
// the caller ignored stays ignored, as a shell's background jobs and nohup
// ask.
void takeOverBreakKey() {
  struct sigaction current = {};
  if (::sigaction(SIGINT, nullptr, &current) == 0 &&
      current.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action = {};
  action.sa_handler = onBreakKey;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
}

// Whether the process is in the foreground of the terminal that is its
// standard input, or that input is no terminal of its own: only then are the
// keystrokes waiting there the run's to discard. Those waiting at the
// terminal of a background run are for the job in the foreground.
bool keystrokesAreOurs() {
  pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  return foreground < 0 || foreground == ::getpgrp();
}

}  // namespace

PosixHost::PosixHost(int consoleDescriptor) : console_(consoleDescriptor) {}

ClosedStreams PosixHost::openStandardDescriptors() {
  ClosedStreams closed{};
  for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    closed[static_cast<std::size_t>(descriptor)] = true;
    // The lower descriptors are open, so this one is the lowest free.
    static_cast<void>(::open("/dev/null", O_RDWR));
  }
  return closed;
}

void PosixHost::takeOverSignals() {
  takeOverBreakKey();
  // Setting a valid signal's disposition or mask cannot fail.
  static_cast<void>(::signal(SIGXFSZ, SIG_IGN));
  static_cast<void>(::signal(SIGPIPE, SIG_DFL));
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipeSignal, nullptr);
  EndingSignals::takeOver();
}

// What the console takes no more of is lost, as a failed message is.
void PosixHost::writeConsole(std::string_view bytes) {
  static_cast<void>(transferWhole(bytes.size(), [&](std::size_t done) {
    return ::write(console_, bytes.data() + done, bytes.size() - done);
  }));
}

// Fails harmlessly when the standard input is no terminal. A run that went
// into the background since it looked is stopped by the flush (SIGTTOU)
// unless that signal is blocked, and a stopped run would hold its locks.
void PosixHost::discardTypedAhead() {
  if (!keystrokesAreOurs()) return;
  sigset_t terminalOutput;
  sigset_t before;
  sigemptyset(&terminalOutput);
  sigaddset(&terminalOutput, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &terminalOutput, &before);
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void PosixHost::exitProcess(unsigned status) {
  ::_exit(static_cast<int>(status));
}

}  // namespace quipstow
