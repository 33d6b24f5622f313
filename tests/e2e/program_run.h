#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/directory_listing.h"
#include "support/program_launch.h"
#include "support/scoped_temp_dir.h"
#include "support/tag_bytes.h"

namespace quipstow::e2e {

using tag_bytes::storedCurrentIndex;
using tag_bytes::tagFile;
using tag_bytes::tagHeader;
using tag_bytes::tagRecord;
using tag_bytes::textLines;

using testing::directoryEntries;
using testing::ProgramOptions;
using testing::ProgramOutcome;
using testing::runProgram;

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

// `count` tag lines of 55 characters: "line 0 xxx...", "line 1 xxx...".
std::vector<std::string> numberedLines(int count);

// A run that ran to its end: status 0 and nothing on either stream.
void expectQuietSuccess(const ProgramOutcome& outcome);
// A run that failed: exactly `console` on the console, nothing on standard
// output, and the status.
void expectFailure(const ProgramOutcome& outcome, std::string_view console,
                   int exitStatus);

}  // namespace quipstow::e2e
