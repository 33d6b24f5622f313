/*
 * Forks a child whose console is a pipe and gathers what it writes into one buffer in the parent.
 * awaitConsole() and wait() both draw on the pipe through readSome(), so text read while awaiting
 * stays in the buffer and is part of the outcome. wait() closes the pipe and reaps the child, so
 * it may be called once, and the destructor then has nothing left to do.
 */
#include "support/concurrent_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/posix_host.h"

namespace quipstow::testing {
namespace {

constexpr unsigned kChildLifetimeSeconds = 60;

}  // namespace

ConcurrentChild::ConcurrentChild(FileSystem& fileSystem,
                                 const std::function<void(Platform&)>& body) {
  int console[2];
  if (::pipe(console) != 0) std::abort();
  pid_ = ::fork();
  if (pid_ < 0) std::abort();
  if (pid_ == 0) {
    ::close(console[0]);
    ::alarm(kChildLifetimeSeconds);
    PosixHost host(console[1]);
    Platform platform{fileSystem, host};
    body(platform);
    platform.host.endProcess(0);
  }
  ::close(console[1]);
  // The parent's write end is closed by now; left open, it would keep reads from ever meeting the
  // end of the pipe.
  consolePipe_ = console[0];
}

ConcurrentChild::~ConcurrentChild() {
  if (pid_ <= 0) return;
  // A test that gave up early leaves no process behind.
  ::kill(pid_, SIGKILL);
  wait();
}

bool ConcurrentChild::readSome() {
  char chunk[4096];
  ssize_t got;
  while ((got = ::read(consolePipe_, chunk, sizeof chunk)) < 0 &&
         errno == EINTR) {
  }
  if (got <= 0) return false;
  console_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

bool ConcurrentChild::awaitConsole(std::string_view text) {
  while (console_.find(text) == std::string::npos) {
    if (!readSome()) return false;
  }
  return true;
}

ChildOutcome ConcurrentChild::wait() {
  // Draining comes before waitpid(): a child blocked on a full pipe would otherwise never end.
  while (readSome()) {
  }
  ::close(consolePipe_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Keeps the destructor from signalling a pid that the system may have reused.
  pid_ = -1;
  ChildOutcome outcome;
  outcome.console = console_;
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

PipeHandshake::PipeHandshake() {
  if (::pipe(ends_) != 0) std::abort();
}

PipeHandshake::~PipeHandshake() {
  ::close(ends_[0]);
  ::close(ends_[1]);
}

void PipeHandshake::send() {
  char byte = 1;
  while (::write(ends_[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

void PipeHandshake::receive() {
  char byte;
  while (::read(ends_[0], &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace quipstow::testing
