#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quipstow::testing {

// How one run of the built program ended, and everything it wrote.
struct ProgramOutcome {
  int exitStatus = -1;  // the status the parent sees, or -1 after a signal
  int signal = 0;       // the signal that ended the program, if one did
  std::string standardOutput;
  std::string standardError;  // the console
  long peakKiB = -1;          // peak resident memory, when it was measured
};

struct ProgramOptions {
  // Where the program runs; the current directory when empty.
  std::string directory{};
  // The largest file the program may write (RLIMIT_FSIZE), when set.
  std::optional<rlim_t> fileSizeLimit{};
  // A command, its path first, that the program runs under (a tracer, a
  // change of user): the program and its arguments follow its words.
  std::vector<std::string> runUnder{};
  // A probe that starts the program in its turn and tells its peak memory
  // in KiB on descriptor 3, when set.
  std::string memoryProbe{};
  // Runs in the test while the program runs, before its output is read.
  std::function<void(pid_t)> whileRunning{};
};

// The built quipstow, started with `arguments` after its name, standard
// input from /dev/null and its standard output and error captured apart in
// pipes; not yet waited for. A program left running is killed.
class StartedProgram {
 public:
  StartedProgram(const std::vector<std::string>& arguments,
                 const ProgramOptions& options = {});
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Reads the streams to their ends and waits for the program to end.
  ProgramOutcome wait();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int error_ = -1;
  int report_ = -1;
};

// True when this build runs under a sanitizer, whose shadow memory makes a
// peak memory figure meaningless.
constexpr bool kUnderSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// True when the environment puts words in front of the program:
// QUIPSTOW_TEST_PROGRAM_PREFIX, blank-separated, which runs a cross-built
// program under its emulator. A probe of peak memory is not used then, as it
// would measure the emulator.
bool programRunsBehindPrefix();

// A path that starts the built program the way the launcher does, for shell
// scripts: the program itself, or behind a prefix a small script that runs
// it there.
std::string programPathForShell();

// Whether a run's peak memory figure is the program's own: not under a
// sanitizer, nor behind a program prefix.
inline bool peakMemoryIsMeasured() {
  return !kUnderSanitizer && !programRunsBehindPrefix();
}

// Starts the program and waits for it.
ProgramOutcome runProgram(const std::vector<std::string>& arguments,
                          const ProgramOptions& options = {});

}  // namespace quipstow::testing
