/*
 * Checks a finished run's signal, exit status and both output streams together, and builds
 * numbered tag lines of a fixed length.
 */
#include "e2e/program_run.h"

namespace quipstow::e2e {

void expectQuietSuccess(const ProgramOutcome& outcome) {
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.standardOutput, "");
  EXPECT_EQ(outcome.standardError, "");
}

std::vector<std::string> numberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(55, 'x');
    lines.push_back(line);
  }
  return lines;
}

void expectFailure(const ProgramOutcome& outcome, std::string_view console,
                   int exitStatus) {
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.exitStatus, exitStatus);
  EXPECT_EQ(outcome.standardOutput, "");
  EXPECT_EQ(outcome.standardError, console);
}

}  // namespace quipstow::e2e
