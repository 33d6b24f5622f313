// The built program under a limit on its address space (`ulimit -v`): at
// every limit at which it starts at all, each run ends by itself, done or
// failed with its own message and status, never by a signal, and leaves
// nothing half made.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "support/program_launch.h"
#include "support/scoped_temp_dir.h"
#include "support/tag_bytes.h"

namespace quipstow {
namespace {

using testing::ProgramOutcome;
using testing::readFileBytes;
using testing::ScopedTempDir;
using testing::writeFileBytes;

constexpr rlim_t kKiB = 1024;
// The limits are tried this far apart, from the least at which the usage
// screen shows up to where every run has all the room it asks for.
constexpr rlim_t kStep = 8 * kKiB;
constexpr rlim_t kWindow = 1024 * kKiB;
constexpr rlim_t kMostTried = 64 * 1024 * kKiB;

const std::string kText = "abc\r\nde\r\n";

ProgramOutcome runUnder(rlim_t limit, const std::vector<std::string>& words,
                        const std::string& directory) {
  return testing::runProgram(
      words, {.directory = directory, .addressSpaceLimit = limit});
}

// Whether the program shows its usage screen under the limit. Below some
// limit the system can't even load it, which the launcher takes for a
// failure of its own; so the probe is a child of its own, which only tells.
bool startsUnder(rlim_t limit) {
  std::string program = testing::testedProgram();
  pid_t child = ::fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_RDWR);
    struct rlimit rlimit = {limit, limit};
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 ||
        ::dup2(null, STDERR_FILENO) < 0 ||
        ::setrlimit(RLIMIT_AS, &rlimit) != 0) {
      ::_exit(1);
    }
    // The alarm outlives the exec: a start that hangs ends by it.
    ::alarm(static_cast<unsigned>(testing::kRunBound.count()));
    ::execl(program.c_str(), program.c_str(), "/?", nullptr);
    ::_exit(1);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
      << "the program did not end within " << testing::kRunBound.count()
      << " s under a limit of " << limit << " bytes";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The least limit, to kStep, at which the program shows its usage screen.
rlim_t leastLimitThatStarts() {
  rlim_t low = 0;  // too little
  rlim_t high = kMostTried;
  EXPECT_TRUE(startsUnder(high));
  while (high - low > kStep) {
    rlim_t middle = (low + high) / 2;
    (startsUnder(middle) ? high : low) = middle;
  }
  return high;
}

struct Case {
  const char* what;
  std::function<void()> setUp;
  std::vector<std::string> words;
};

// The lines come from a text named in another case than it has, so that its
// name is looked up in a listing of the directory.
const Case kCases[] = {
    {"import into a new tag file",
     [] { writeFileBytes("Two.txt", kText); },
     {"TWO.TXT", "sub/new.tag"}},
    {"import into a tag file",
     [] {
       writeFileBytes("Two.txt", kText);
       writeFileBytes("OLD.TAG", tag_bytes::tagFile(0, {"x"}));
     },
     {"TWO.TXT", "OLD.TAG"}},
    {"extraction onto a new text",
     [] {
       writeFileBytes("OLD.TAG", tag_bytes::tagFile(0, {"x", "yz"}));
     },
     {"/X", "old.tag", "sub/out.txt"}},
};

// A failure of the program's own: its last line tells the code, which is
// the status.
bool endsWithItsOwnFailure(const ProgramOutcome& outcome) {
  static const std::regex kLastLine(".*Error ([0-9]+) halting!\r\n$");
  std::smatch match;
  return std::regex_match(outcome.standardError, match, kLastLine) &&
         (std::stoi(match[1]) & 0xFF) == outcome.exitStatus;
}

// A tag file is missing or whole: its header and whole records.
bool wholeOrMissing(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return true;
  std::string bytes = readFileBytes(path.string());
  return bytes.size() % tag_bytes::kRecordBytes == 0 &&
         bytes.starts_with("PXTAG");
}

TEST(AddressSpaceTest, EveryRunThatStartsEndsByItselfWithNothingHalfMade) {
  if (!testing::peakMemoryIsMeasured()) {
    GTEST_SKIP() << "a sanitizer or an emulator takes address space of its "
                    "own";
  }
  const rlim_t least = leastLimitThatStarts();
  std::cout << "[ limit    ] the usage screen shows from " << least / kKiB
            << " KiB of address space\n";
  int finished = 0;
  for (rlim_t limit = least; limit <= least + kWindow; limit += kStep) {
    for (const Case& run : kCases) {
      SCOPED_TRACE(std::string(run.what) + " under " +
                   std::to_string(limit / kKiB) + " KiB");
      ScopedTempDir dir;
      std::filesystem::create_directory("sub");
      run.setUp();
      ProgramOutcome outcome = runUnder(limit, run.words, dir.path());
      ASSERT_TRUE(outcome.ended);
      EXPECT_EQ(outcome.signal, 0) << outcome.standardError;
      if (outcome.exitStatus == 0) {
        ++finished;
      } else {
        EXPECT_TRUE(endsWithItsOwnFailure(outcome)) << outcome.standardError;
      }
      for (const auto& entry :
           std::filesystem::recursive_directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with(".quipstow-")) << entry.path();
        if (name.ends_with(".tag") || name.ends_with(".TAG")) {
          EXPECT_TRUE(wholeOrMissing(entry.path())) << entry.path();
        }
      }
    }
  }
  EXPECT_GT(finished, 0) << "no run had room enough to finish";
}

}  // namespace
}  // namespace quipstow
