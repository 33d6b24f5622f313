#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/scoped_temp_dir.h"
#include "support/tag_bytes.h"

namespace quipstow::e2e {

using tag_bytes::storedCurrentIndex;
using tag_bytes::tagFile;
using tag_bytes::tagHeader;
using tag_bytes::tagRecord;
using tag_bytes::textLines;

// How one run of the built program ended, and everything it printed.
struct ProgramOutcome {
  int exitStatus = -1;  // the status the parent sees, or -1 after a signal
  int signal = 0;       // the signal that ended the program, if one did
  std::string standardOutput;
  std::string standardError;  // the console
};

struct ProgramOptions {
  // The largest file the program may write (RLIMIT_FSIZE), when set.
  std::optional<rlim_t> fileSizeLimit;
  // Runs in the test while the program runs, before its output is read.
  std::function<void(pid_t)> whileRunning;
  // A command, its path first, that the program runs under (a tracer, a
  // change of user): the program and its arguments follow its words.
  std::vector<std::string> runUnder;
};

// Runs the built quipstow in the current directory with `arguments` after
// its name, standard input from /dev/null, standard output and standard
// error captured apart, and waits for it to end.
ProgramOutcome runProgram(const std::vector<std::string>& arguments,
                          const ProgramOptions& options = {});

// The names in the current directory, "." and ".." left out.
std::set<std::string> directoryEntries();

// Names each case of a table of cases after its `name`.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

// Each test runs in a fresh directory of its own.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramOutcome run(const std::vector<std::string>& arguments,
                     const ProgramOptions& options = {}) {
    return runProgram(arguments, options);
  }

  testing::ScopedTempDir directory_;
};

// A run that ran to its end: status 0 and nothing on either stream.
void expectQuietSuccess(const ProgramOutcome& outcome);
// A run that failed: exactly `console` on the console, nothing on standard
// output, and the status.
void expectFailure(const ProgramOutcome& outcome, std::string_view console,
                   int exitStatus);

}  // namespace quipstow::e2e
