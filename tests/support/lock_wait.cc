#include "support/lock_wait.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace quipstow::testing {
namespace {

constexpr auto kLockWaitBound = std::chrono::minutes(1);
constexpr useconds_t kPollMicroseconds = 1000;

// Polls until `waits` holds for `pid` (true), or `pid` has ended or the
// deadline has come (false).
bool awaitWait(pid_t pid, Clock::time_point deadline,
               const std::function<bool(pid_t)>& waits) {
  while (Clock::now() < deadline) {
    if (waits(pid)) return true;
    if (hasEnded(pid)) return false;
    ::usleep(kPollMicroseconds);
  }
  return false;
}

std::string firstWord(const std::string& path) {
  std::ifstream file(path);
  std::string word;
  file >> word;
  return word;
}

// The kernel function that `pid` sleeps in within a system call; none when
// it runs, has ended, or this system doesn't tell. The system call's number
// is not part of it: it differs between a 32-bit and a 64-bit program, where
// the kernel function is the same.
std::optional<std::string> sleepingPlace(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream stat(proc + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state follows the command name, which is in parentheses.
  std::size_t name = line.rfind(')');
  if (name == std::string::npos || line.compare(name, 3, ") S") != 0) {
    return std::nullopt;
  }
  // "running", or "-1" outside a system call.
  std::string call = firstWord(proc + "/syscall");
  if (call.empty() || call == "running" || call == "-1") return std::nullopt;
  // "0" where the kernel keeps its function names to itself.
  std::string kernelFunction = firstWord(proc + "/wchan");
  if (kernelFunction.empty() || kernelFunction == "0") return std::nullopt;
  return kernelFunction;
}

// Where a FIFO's open waits for its other end, seen once in cat reading a
// FIFO of its own that nobody writes to. cat, once it runs, sleeps nowhere
// else; the forked child before its exec might (behind an emulator).
const std::optional<std::string>& fifoOpenPlace() {
  static const std::optional<std::string> place =
      []() -> std::optional<std::string> {
    std::string directory =
        (std::filesystem::temp_directory_path() / "quipstow-fifo-XXXXXX")
            .string();
    if (::mkdtemp(directory.data()) == nullptr) std::abort();
    std::string fifo = directory + "/unwritten";
    std::string cat = "/bin/cat";
    char* argv[] = {cat.data(), fifo.data(), nullptr};
    std::optional<std::string> seen;
    if (::mkfifo(fifo.c_str(), 0600) == 0) {
      CapturedChild opener([&] { ::execv(argv[0], argv); });
      awaitWait(opener.pid(), opener.deadline(), [&](pid_t pid) {
        if (firstWord("/proc/" + std::to_string(pid) + "/comm") != "cat") {
          return false;
        }
        seen = sleepingPlace(pid);
        return seen.has_value();
      });
    }  // the opener is killed here
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    return seen;
  }();
  return place;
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
  return awaitWait(pid, Clock::now() + kLockWaitBound, waitsForFileLock);
}

bool seesWaitsInFifoOpens() { return fifoOpenPlace().has_value(); }

bool waitsInFifoOpen(pid_t pid) {
  const std::optional<std::string>& reference = fifoOpenPlace();
  return reference && sleepingPlace(pid) == reference;
}

bool awaitWaitingInFifoOpen(pid_t pid, Clock::time_point deadline) {
  return seesWaitsInFifoOpens() && awaitWait(pid, deadline, waitsInFifoOpen);
}

}  // namespace quipstow::testing
