#include "support/lock_wait.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace quipstow::testing {
namespace {

constexpr int kMaxPolls = 60000;  // a minute: only a hung child gets there
constexpr useconds_t kPollMicroseconds = 1000;

bool hasEnded(pid_t pid) {
  siginfo_t info = {};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info,
                  WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

}  // namespace

bool waitsForFileLock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, mode, owner;
    fields >> number >> arrow >> kind >> advisory >> mode >> owner;
    if (arrow == "->" && kind == "FLOCK" && owner == std::to_string(pid)) {
      return true;
    }
  }
  return false;
}

bool awaitWaitingForLock(pid_t pid) {
  for (int poll = 0; poll < kMaxPolls; ++poll) {
    if (waitsForFileLock(pid)) return true;
    if (hasEnded(pid)) return false;
    ::usleep(kPollMicroseconds);
  }
  return false;
}

}  // namespace quipstow::testing
