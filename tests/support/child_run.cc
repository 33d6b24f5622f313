#include "support/child_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/posix_host.h"

namespace quipstow::testing {

ChildOutcome runInChild(FileSystem& fileSystem,
                        const std::function<void(Platform&)>& body) {
  int console[2];
  if (::pipe(console) != 0) std::abort();
  pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    ::close(console[0]);
    PosixHost host(console[1]);
    Platform platform{fileSystem, host};
    body(platform);
    platform.host.endProcess(0);
  }
  ::close(console[1]);
  ChildOutcome outcome;
  char chunk[4096];
  ssize_t got;
  while ((got = ::read(console[0], chunk, sizeof chunk)) > 0) {
    outcome.console.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(console[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace quipstow::testing
