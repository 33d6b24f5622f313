#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quipstow::testing {

using Clock = std::chrono::steady_clock;

// How long a test lets one started child run, the built program or a shell
// that runs it, before it kills it: far beyond any run of the suites, also
// under a sanitizer or an emulator, so that only a hang reaches it.
constexpr auto kRunBound = std::chrono::seconds(60);

// How one run of a child ended, and everything it wrote.
struct ProgramOutcome {
  bool ended = false;   // false: killed when its time was up
  int exitStatus = -1;  // the status the parent sees, or -1 after a signal
  int signal = 0;       // the signal that ended the child, if one did
  std::string standardOutput;
  std::string standardError;  // the console
  long peakKiB = -1;          // peak resident memory, when it was measured
};

struct ProgramOptions {
  // Where the program runs; the current directory when empty.
  std::string directory{};
  // The largest file the program may write (RLIMIT_FSIZE), when set.
  std::optional<rlim_t> fileSizeLimit{};
  // The most address space the program may take, in bytes (RLIMIT_AS), as
  // `ulimit -v` sets it, when set.
  std::optional<rlim_t> addressSpaceLimit{};
  // A command, its path first, that the program runs under (a tracer, a
  // change of user): the program and its arguments follow its words.
  std::vector<std::string> runUnder{};
  // A probe that starts the program in its turn and tells its peak memory
  // in KiB on descriptor 3, when set.
  std::string memoryProbe{};
  // Runs in the test while the program runs, before its output is read.
  std::function<void(pid_t)> whileRunning{};
  // The program to start in place of the built one, when set: a copy of it
  // that another user may start (support/other_user.h).
  std::string program{};
  // The user the program runs as, when set: the child takes this id as its
  // user and group, without supplementary groups, right before the exec.
  std::optional<uid_t> user{};
};

// A forked child whose standard output and error are captured apart in
// pipes, and descriptor 3 in a third one when a report is asked for; it has
// kRunBound from its start to end. A child left running is killed.
class CapturedChild {
 public:
  // Runs `inChild` in the child once its streams are in place; it is to
  // exec, and only async-signal-safe calls may be made before that. The
  // child ends with status 127 when `inChild` returns.
  explicit CapturedChild(const std::function<void()>& inChild,
                         bool withReport = false);
  ~CapturedChild();
  CapturedChild(const CapturedChild&) = delete;
  CapturedChild& operator=(const CapturedChild&) = delete;

  pid_t pid() const { return pid_; }
  Clock::time_point deadline() const { return deadline_; }
  // Polls until `holds` answers true (true), or the child has ended or the
  // deadline has come (false): what only the running child can bring about
  // is given up on as soon as it ends.
  bool awaitWhileRunning(const std::function<bool()>& holds) const;
  // Reads the streams to their ends and waits for the child, both until the
  // deadline. A child still running then is killed and fails the test; what
  // is left of a process group it leads is killed in any case. `report` gets
  // what descriptor 3 carried.
  ProgramOutcome wait(std::string* report = nullptr);

 private:
  Clock::time_point deadline_ = Clock::now() + kRunBound;
  pid_t pid_ = -1;
  int output_ = -1;
  int error_ = -1;
  int report_ = -1;
};

// The built quipstow, started with `arguments` after its name, standard
// input from /dev/null and its standard output and error captured apart in
// pipes; not yet waited for.
class StartedProgram {
 public:
  StartedProgram(const std::vector<std::string>& arguments,
                 const ProgramOptions& options = {});

  pid_t pid() const { return child_.pid(); }
  Clock::time_point deadline() const { return child_.deadline(); }
  // Reads the streams to their ends and waits for the program to end.
  ProgramOutcome wait();

 private:
  CapturedChild child_;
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

// The program the tests start: QUIPSTOW_TEST_PROGRAM from the environment
// when set, so that one build of the tests runs a program built for another
// architecture behind its emulator, else the built one.
std::string testedProgram();

// True when the environment puts words in front of the program:
// QUIPSTOW_TEST_PROGRAM_PREFIX, blank-separated, which runs a cross-built
// program under its emulator. A probe of peak memory is not used then, as it
// would measure the emulator.
bool programRunsBehindPrefix();

// A path that starts the built program the way the launcher does, for shell
// scripts: the program itself, or behind a prefix a small script that runs
// it there.
std::string programPathForShell();

// Writes at `path` a script that every user may run, which runs `program`
// behind the prefix with the script's arguments.
void writeScriptBehindPrefix(const std::string& path,
                             const std::string& program);

// Whether a run's peak memory figure is the program's own: not under a
// sanitizer, nor behind a program prefix.
inline bool peakMemoryIsMeasured() {
  return !kUnderSanitizer && !programRunsBehindPrefix();
}

// Sleeps for `delay`, the whole of it even when a signal comes: for a test
// that sends a run a signal at a chosen moment.
void sleepFor(Clock::duration delay);

// Whether `child`, a child of this process, has ended; it is left to be
// reaped.
bool hasEnded(pid_t child);

// Starts the program and waits for it.
ProgramOutcome runProgram(const std::vector<std::string>& arguments,
                          const ProgramOptions& options = {});

}  // namespace quipstow::testing
