// The signals that end a run from outside (a shutdown's SIGTERM, a closed
// terminal's SIGHUP) sent at random moments to real runs on a tmpfs, a FUSE
// passthrough mount (bindfs) and exFAT through FUSE, which has no links:
// whenever the signal comes, a text ends after a whole line, a tag file is
// whole records behind its header, and no temporary or empty file is left.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "e2e/mounted_test.h"

namespace quipstow::e2e {
namespace {

using testing::Clock;
using testing::readFileBytes;
using testing::sleepFor;
using testing::StartedProgram;
using testing::writeFileBytes;

constexpr int kKills = 50;
constexpr int kSignals[] = {SIGTERM, SIGHUP};

struct Mount {
  const char* name;
  bool fuse;
  bool exfat;
};

void PrintTo(const Mount& mount, std::ostream* os) { *os << mount.name; }

class EndingSignalTest : public MountedTest,
                         public ::testing::WithParamInterface<Mount> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_ROOT();
    const Mount& mount = GetParam();
    if (mount.fuse && !std::filesystem::exists("/dev/fuse")) {
      GTEST_SKIP() << "no FUSE device: FUSE mounts are not permitted here";
    }
    if (mount.exfat) {
      mountExfatAndEnter();
    } else if (mount.fuse) {
      if (commandPath("bindfs").empty()) {
        GTEST_SKIP() << "bindfs is not installed";
      }
      ASSERT_EQ(::mkdir("under", 0755), 0);
      mountAndEnter("bindfs under");
    } else {
      mountAndEnter("mount -t tmpfs -o size=64m tmpfs");
    }
  }
  // Runs `arguments` once to the end, for how long a run takes here.
  Clock::duration cleanRunTime(const std::vector<std::string>& arguments) {
    Clock::time_point start = Clock::now();
    expectQuietSuccess(run(arguments));
    return Clock::now() - start;
  }

  // Starts a run, sends it one of the signals at a random moment within
  // `span`, and waits for it; true when the signal ended it.
  bool endAtRandom(const std::vector<std::string>& arguments,
                   Clock::duration span, int kill) {
    std::uniform_int_distribution<Clock::rep> moment(0, span.count());
    int signal = kSignals[static_cast<std::size_t>(kill) % std::size(kSignals)];
    StartedProgram program(arguments);
    sleepFor(Clock::duration(moment(random_)));
    ::kill(program.pid(), signal);
    ProgramOutcome outcome = program.wait();
    EXPECT_TRUE(outcome.signal == signal || outcome.exitStatus == 0)
        << "status " << outcome.exitStatus << ", " << outcome.standardError;
    EXPECT_EQ(outcome.standardError, "");
    return outcome.signal == signal;
  }

  void report(const char* what, int ended) {
    std::cout << "[ signals  ] " << GetParam().name << ": " << ended << " of "
              << kKills << " " << what << " ended by a signal (seed " << seed_
              << ")\n";
  }

  unsigned seed_ = std::random_device{}();
  std::mt19937 random_{seed_};
};

// Text reaches a disk file in blocks of 128 KiB, each written whole.
TEST_P(EndingSignalTest, AnExtractionEndsAfterAWholeLine) {
  const std::vector<std::string> lines = numberedLines(20000);
  const std::string text = textLines(lines);
  writeFileBytes("big.tag", tagFile(-1, lines));
  const std::vector<std::string> extraction = {"/x", "big.tag", "out.txt"};
  Clock::duration span = cleanRunTime(extraction);
  ASSERT_EQ(readFileBytes("OUT.TXT"), text);
  int ended = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("seed " + std::to_string(seed_) + ", kill " +
                 std::to_string(kill));
    ::unlink("OUT.TXT");
    ended += endAtRandom(extraction, span, kill) ? 1 : 0;
    std::string written = testing::fileBytesIfAny("OUT.TXT").value_or("");
    EXPECT_TRUE(written.empty() || written.ends_with("\r\n"))
        << "the text ends inside a line, after " << written.size() << " bytes";
    EXPECT_EQ(text.compare(0, written.size(), written), 0);
    if (::testing::Test::HasFailure()) break;
  }
  report("extractions", ended);
  EXPECT_GT(ended, 0) << "no signal came before the run ended";
}

// A new tag file is made whole before it has its name, or not at all: no
// temporary file, no empty file under the name, which every later run would
// refuse.
TEST_P(EndingSignalTest, AnImportCreatingATagFileLeavesItWholeOrNone) {
  const std::vector<std::string> lines = numberedLines(300);
  writeFileBytes("in.txt", textLines(lines));
  const std::vector<std::string> import = {"in.txt", "new.tag"};
  Clock::duration span = cleanRunTime(import);
  ASSERT_EQ(readFileBytes("NEW.TAG"), tagFile(0, lines));
  int ended = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("seed " + std::to_string(seed_) + ", kill " +
                 std::to_string(kill));
    ::unlink("NEW.TAG");
    // Short of the run's whole time: the creation comes early.
    ended += endAtRandom(import, span / 2, kill) ? 1 : 0;
    std::set<std::string> entries = directoryEntries();
    entries.erase("in.txt");
    if (entries.empty()) continue;  // ended before the tag file was named
    ASSERT_EQ(entries, std::set<std::string>{"NEW.TAG"}) << "a file stays";
    std::string bytes = readFileBytes("NEW.TAG");
    ASSERT_GE(bytes.size(), tagHeader(-1).size()) << "no header";
    EXPECT_EQ(bytes.size() % tagHeader(-1).size(), 0u);
    std::vector<std::string> stored(
        lines.begin(),
        lines.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 64 - 1));
    std::int16_t current = storedCurrentIndex(bytes);
    EXPECT_EQ(bytes, tagFile(current, stored));
    if (::testing::Test::HasFailure()) break;
  }
  report("imports", ended);
  EXPECT_GT(ended, 0) << "no signal came before the run ended";
}

// strace sends the signal as the run enters a write to a disk file, a step
// that holds the signals: the write is done whole, and then the run ends by
// that signal, without a message and without a step after it.
class HeldSignalTest : public ProgramTest {
 protected:
  void SetUp() override { SKIP_UNLESS_TRACING_IS_PERMITTED(); }
};

TEST_F(HeldSignalTest, ASignalDuringAWriteEndsTheRunOnceTheWriteIsDone) {
  const std::vector<std::string> lines = {"FIRST1", "FIRST2"};
  struct Case {
    const char* what;
    const char* calls;  // the signal comes on entering the first of each
    std::vector<std::string> arguments;
    const char* file;
    std::string bytes;  // what the file holds after the run
  };
  const Case cases[] = {
      // The first record goes in; neither the second nor the header after.
      {"a record",
       "write,pwrite64",
       {"two.txt", "t.tag"},
       "t.tag",
       tagFile(-1, {lines[0]})},
      // The text's one block goes out whole.
      {"a block of text",
       "write",
       {"/x", "two.tag", "out.txt"},
       "OUT.TXT",
       textLines(lines)},
  };
  struct Signal {
    const char* name;
    int number;
  };
  for (const Signal& signal :
       {Signal{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(signal.name) + " during " + c.what);
      writeFileBytes("t.tag", tagFile(-1, {}));
      writeFileBytes("two.tag", tagFile(-1, lines));
      writeFileBytes("two.txt", textLines(lines));
      ::unlink("OUT.TXT");
      ProgramOptions signalled;
      signalled.runUnder =
          underStrace({"-o", "/dev/null", "-e",
                       std::string("inject=") + c.calls +
                           ":signal=" + signal.name + ":when=1"});
      ProgramOutcome outcome = run(c.arguments, signalled);
      EXPECT_EQ(outcome.signal, signal.number);
      EXPECT_EQ(outcome.standardError, "");
      EXPECT_EQ(readFileBytes(c.file), c.bytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Mounts, EndingSignalTest,
                         ::testing::Values(Mount{"Tmpfs", false, false},
                                           Mount{"Bindfs", true, false},
                                           Mount{"Exfat", true, true}),
                         CaseName());

}  // namespace
}  // namespace quipstow::e2e
