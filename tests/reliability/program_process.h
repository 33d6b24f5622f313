#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quipstow::testing {

// How a run of the built program ended.
struct ProgramRun {
  int exitStatus = -1;  // -1 after a signal
  int signal = 0;
  std::string console;  // standard error, where the console goes
  std::string output;   // standard output
  long peakKiB = -1;    // peak resident memory, when it was measured
};

// A run of the built program that has been started and not yet waited for.
class StartedProgram {
 public:
  // Starts the program with `arguments` in `directory`; with
  // `measureMemory` it runs under the peak memory probe.
  StartedProgram(const std::vector<std::string>& arguments,
                 const std::string& directory, bool measureMemory = false);
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  pid_t pid() const { return pid_; }
  ProgramRun wait();

 private:
  pid_t pid_ = -1;
  std::FILE* console_;
  std::FILE* output_;
  std::FILE* report_;
  bool waited_ = false;
};

ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::string& directory, bool measureMemory = false);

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

}  // namespace quipstow::testing
