#include "e2e/program_run.h"

namespace quipstow::e2e {

void expectQuietSuccess(const ProgramOutcome& outcome) {
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.standardOutput, "");
  EXPECT_EQ(outcome.standardError, "");
}

void expectFailure(const ProgramOutcome& outcome, std::string_view console,
                   int exitStatus) {
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.exitStatus, exitStatus);
  EXPECT_EQ(outcome.standardOutput, "");
  EXPECT_EQ(outcome.standardError, console);
}

}  // namespace quipstow::e2e
