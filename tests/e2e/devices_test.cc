// The text side on pipes, FIFOs, terminals and the caller's own streams,
// through the built program as a shell runs it. Every wait is bounded: a run
// that hangs is killed and fails its test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "support/directory_listing.h"
#include "support/lock_wait.h"
#include "support/other_user.h"

namespace quipstow::e2e {
namespace {

using testing::CapturedChild;
using testing::Clock;
using testing::directoryEntries;
using testing::readFileBytes;
using testing::writeFileBytes;

struct ShellOptions {
  std::optional<uid_t> user;  // runs as this user instead
  std::string program;        // what QUIPSTOW names instead of the built one
  int terminal = -1;          // the standard input, as controlling terminal
};

// The environment of the test with QUIPSTOW naming the program.
std::vector<std::string> shellEnvironment(const ShellOptions& options) {
  std::vector<std::string> variables = {
      "QUIPSTOW=" + (options.program.empty() ? testing::programPathForShell()
                                             : options.program)};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    variables.emplace_back(*variable);
  }
  return variables;
}

// Runs `script` with /bin/sh in a process group of its own; standard input
// is /dev/null unless a terminal is given.
CapturedChild startShell(const std::string& script,
                         const ShellOptions& options) {
  std::vector<std::string> variables = shellEnvironment(options);
  std::vector<char*> environment;
  for (std::string& variable : variables)
    environment.push_back(variable.data());
  environment.push_back(nullptr);
  return CapturedChild([&] {
    int input = options.terminal;
    if (input >= 0) {
      if (::setsid() < 0 || ::ioctl(input, TIOCSCTTY, 0) != 0) return;
    } else {
      ::setpgid(0, 0);
      input = ::open("/dev/null", O_RDONLY);
    }
    if (::dup2(input, STDIN_FILENO) < 0) return;
    for (int signal : {SIGINT, SIGPIPE, SIGXFSZ}) ::signal(signal, SIG_DFL);
    if (options.user && !testing::becomeUser(*options.user)) return;
    ::execle("/bin/sh", "sh", "-c", script.c_str(), nullptr,
             environment.data());
  });
}

ProgramOutcome runShell(const std::string& script,
                        const ShellOptions& options = {}) {
  return startShell(script, options).wait();
}

// The shell ended by itself; its last command echoes the status that a test
// looks at.
void expectEnded(const ProgramOutcome& outcome) {
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.signal, 0);
}

// Compares long texts by their length and first difference, not in full.
void expectBytes(const std::string& actual, const std::string& expected) {
  auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(),
                              expected.end());
  EXPECT_TRUE(actual == expected)
      << actual.size() << " bytes where " << expected.size()
      << " were expected, the first difference at byte "
      << (differ.first - actual.begin());
}

// More text than a pipe holds, so that a writer waits for its reader.
const std::vector<std::string> kManyLines = numberedLines(3000);
const std::vector<std::string> kThreeLines = {"A", "BB", "CCC"};

class DeviceTest : public ProgramTest {};

// The reader of a pipe goes away early: the run ends by SIGPIPE, without a
// message, even where the parent ignored SIGPIPE, and leaves the tag file as
// it was and free for the next run.
TEST_F(DeviceTest, AReaderThatStopsEarlyEndsTheRunAndFreesTheTagFile) {
  for (const char* parent : {"", "trap '' PIPE; "}) {
    SCOPED_TRACE(parent);
    ::unlink("ALL.TXT");
    writeFileBytes("big.tag", tagFile(-1, kManyLines));
    ProgramOutcome outcome = runShell(
        std::string(parent) +
        "{ \"$QUIPSTOW\" /x big.tag /dev/stdout; echo $? > status; } |"
        " head -n 1 > first; \"$QUIPSTOW\" /x big.tag all.txt; echo $?");
    expectEnded(outcome);
    EXPECT_EQ(outcome.standardOutput, "0\n");
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_EQ(readFileBytes("status"), "141\n");  // 128 + SIGPIPE
    EXPECT_EQ(readFileBytes("first"), kManyLines[0] + "\r\n");
    expectBytes(readFileBytes("ALL.TXT"), textLines(kManyLines));
    expectBytes(readFileBytes("big.tag"), tagFile(0, kManyLines));
  }
}

// A FIFO is opened as cat opens it: whichever end comes first waits for the
// other, and every line gets through. The second end starts once the first
// waits in its open. Short enough to fit in the pipe, the text would be lost
// in a FIFO that the program held open for reading too.
TEST_F(DeviceTest, AFifoGetsEveryLineWhicheverEndComesFirst) {
  if (!testing::seesWaitsInFifoOpens()) {
    GTEST_SKIP() << "this system doesn't show where a process sleeps "
                    "(/proc/PID/syscall), so the test can't see an end wait";
  }
  writeFileBytes("t.tag", tagFile(-1, kThreeLines));
  writeFileBytes("three.txt", textLines(kThreeLines));
  const std::string extraction = "\"$QUIPSTOW\" /x t.tag out.fifo";
  const std::string reader = "cat out.fifo > got";
  const std::string import = "\"$QUIPSTOW\" in.fifo new.tag";
  const std::string writer = "cat three.txt > in.fifo";
  struct Case {
    std::string first;
    std::string second;
  };
  const Case cases[] = {{extraction, reader},
                        {reader, extraction},
                        {import, writer},
                        {writer, import}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " first");
    ::unlink("NEW.TAG");
    ::unlink("got");
    ASSERT_EQ(::mkfifo("out.fifo", 0666), 0);
    ASSERT_EQ(::mkfifo("in.fifo", 0666), 0);
    CapturedChild first = startShell("exec " + c.first, {});
    // Behind a first end that never waits, the second would wait forever.
    if (testing::awaitWaitingInFifoOpen(first.pid(), first.deadline())) {
      ProgramOutcome second = runShell(c.second);
      expectEnded(second);
      EXPECT_EQ(second.exitStatus, 0);
      EXPECT_EQ(second.standardError, "");
    } else {
      ADD_FAILURE() << "the first end did not wait in its open of the FIFO";
    }
    ProgramOutcome outcome = first.wait();
    expectEnded(outcome);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_EQ(outcome.standardError, "");
    ::unlink("out.fifo");
    ::unlink("in.fifo");
    if (c.first == import || c.second == import) {
      EXPECT_EQ(readFileBytes("NEW.TAG"), tagFile(0, kThreeLines));
    } else {
      EXPECT_EQ(readFileBytes("got"), textLines(kThreeLines));
    }
  }
}

// The caller's stream is written and read where the caller is in it.
TEST_F(DeviceTest, TheCallersStreamsAreSharedNotOpenedAnew) {
  writeFileBytes("t.tag", tagFile(-1, kThreeLines));
  for (const char* name : {"/dev/stdout", "/dev/fd/1"}) {
    SCOPED_TRACE(name);
    ProgramOutcome outcome =
        runShell(std::string("{ echo header; \"$QUIPSTOW\" /x t.tag ") + name +
                 "; echo footer; } > f");
    expectEnded(outcome);
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_EQ(readFileBytes("f"),
              "header\n" + textLines(kThreeLines) + "footer\n");
  }
  for (const char* name : {"/dev/stdin", "/dev/fd/0"}) {
    SCOPED_TRACE(name);
    ::unlink("S.TAG");
    writeFileBytes("three.txt", "skip\nA\r\nB\r\n");
    ProgramOutcome outcome =
        runShell(std::string("{ read -r l; \"$QUIPSTOW\" ") + name +
                 " s.tag; echo $?; } < three.txt");
    expectEnded(outcome);
    EXPECT_EQ(outcome.standardOutput, "0\n");
    EXPECT_EQ(readFileBytes("S.TAG"), tagFile(0, {"A", "B"}));
  }
}

// Descriptors the caller closed are taken by /dev/null, so no file of the
// run becomes the console or a stream; under its names a closed stream stays
// missing, as it is for cat, and nothing goes into that /dev/null.
TEST_F(DeviceTest, ClosedStandardDescriptorsNeverBecomeFilesOfTheRun) {
  writeFileBytes("t10.tag", std::string(10, 'x'));
  writeFileBytes("t.tag", tagFile(-1, kThreeLines));
  writeFileBytes("three.txt", textLines(kThreeLines));
  ProgramOutcome outcome = runShell(
      "\"$QUIPSTOW\" /x t10.tag out.txt 2>&-; echo $?;"
      " \"$QUIPSTOW\" /x t.tag /dev/stdout <&- >&- 2>&-; echo $? >&2;"
      " \"$QUIPSTOW\" /x t.tag /dev/fd/1 >&-; echo $? >&2;"
      " \"$QUIPSTOW\" /dev/stdin s.tag <&-; echo $?;"
      " \"$QUIPSTOW\" /dev/fd/0 s.tag <&-; echo $?;"
      " \"$QUIPSTOW\" three.txt /dev/stdout >&-; echo $? >&2");
  expectEnded(outcome);
  EXPECT_EQ(outcome.standardOutput, "35\n1\n1\n");
  EXPECT_EQ(outcome.standardError,
            "2\nError 2 halting!\r\n2\n"
            "/DEV/STDIN not found.\r\nError 1 halting!\r\n"
            "/DEV/FD/0 not found.\r\nError 1 halting!\r\n"
            "Error 2 halting!\r\n2\n");
  EXPECT_EQ(readFileBytes("OUT.TXT"), "");
  EXPECT_EQ(readFileBytes("t.tag"), tagFile(-1, kThreeLines));
  EXPECT_EQ(
      directoryEntries(),
      (std::set<std::string>{"OUT.TXT", "t.tag", "t10.tag", "three.txt"}));
}

// A name of a descriptor that the run opened itself, here its input text,
// is no file of the caller's: missing, as a closed stream is. Under a name
// that only the opened file tells (/proc/<pid>/fd/N), the tag file is found
// to be the input before it is locked. Either way the run ends at once and
// changes nothing; a descriptor that the caller hands over still serves.
TEST_F(DeviceTest, ADescriptorOfTheRunsOwnIsNoFileOfTheCaller) {
  struct Case {
    const char* script;
    int status;
    const char* console;
  };
  const Case cases[] = {
      {"exec \"$QUIPSTOW\" in.txt /dev/fd/3 3<&-", 2, "Error 2 halting!\r\n"},
      {"exec \"$QUIPSTOW\" in.txt /proc/self/fd/3 3<&-", 2,
       "Error 2 halting!\r\n"},
      {"exec \"$QUIPSTOW\" in.txt /proc/$$/fd/3 3<&-", 5,
       "IN.TXT is also the output file.\r\nError 5 halting!\r\n"},
      {"exec \"$QUIPSTOW\" /dev/fd/5 t.tag 5<in.txt", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    writeFileBytes("in.txt", "A\r\nB\r\n");
    ProgramOutcome outcome = runShell(c.script);
    expectEnded(outcome);
    EXPECT_EQ(outcome.exitStatus, c.status);
    EXPECT_EQ(outcome.standardError, c.console);
    EXPECT_EQ(readFileBytes("in.txt"), "A\r\nB\r\n");
  }
  EXPECT_EQ(directoryEntries(), (std::set<std::string>{"T.TAG", "in.txt"}));
  EXPECT_EQ(readFileBytes("T.TAG"), tagFile(0, {"A", "B"}));
}

// Runs of the same extraction at once onto a text that doesn't exist yet:
// each run's lines arrive whole, one copy behind the other.
TEST_F(DeviceTest, TwoExtractionsOntoAMissingTextLeaveBothCopies) {
  const std::vector<std::string> lines = numberedLines(300);
  writeFileBytes("t.tag", tagFile(-1, lines));
  constexpr int kTries = 60;
  ProgramOutcome outcome = runShell(
      "i=0; while [ $i -lt " + std::to_string(kTries) +
      " ]; do \"$QUIPSTOW\" /x t.tag out$i.txt & \"$QUIPSTOW\" /x t.tag "
      "out$i.txt; wait $! || echo failed; i=$((i+1)); done");
  expectEnded(outcome);
  EXPECT_EQ(outcome.standardOutput, "");
  EXPECT_EQ(outcome.standardError, "");
  int lost = 0;
  for (int i = 0; i < kTries; ++i) {
    if (readFileBytes("OUT" + std::to_string(i) + ".TXT") !=
        textLines(lines) + textLines(lines)) {
      ++lost;
    }
  }
  EXPECT_EQ(lost, 0) << "of " << kTries << " tries";
}

// A created text is written whatever mode the umask leaves it.
TEST_F(DeviceTest, ANewTextIsWrittenUnderAnyUmask) {
  writeFileBytes("t.tag", tagFile(-1, kThreeLines));
  for (const char* mask : {"0277", "0222"}) {
    SCOPED_TRACE(mask);
    ::unlink("OUT.TXT");
    ProgramOutcome outcome = runShell(std::string("umask ") + mask +
                                      "; \"$QUIPSTOW\" /x t.tag out.txt");
    expectEnded(outcome);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_EQ(readFileBytes("OUT.TXT"), textLines(kThreeLines));
  }
}

// Through a link to a missing file, the file is created behind the link.
TEST_F(DeviceTest, ADanglingLinkAsTheOutputCreatesItsTarget) {
  writeFileBytes("t.tag", tagFile(-1, kThreeLines));
  ASSERT_EQ(::symlink("target.txt", "link.txt"), 0);
  ProgramOutcome outcome = runShell("\"$QUIPSTOW\" /x t.tag link.txt");
  expectEnded(outcome);
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(readFileBytes("target.txt"), textLines(kThreeLines));
  struct stat info;
  ASSERT_EQ(::lstat("link.txt", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// Files that another user may read but not write are missing to the probe,
// though their owner-write bit is set: the input of either conversion is
// not present, and nothing is made.
TEST_F(DeviceTest, AReadableFileThatTheUserMayNotWriteIsNotPresent) {
  testing::ProgramForOtherUser program;
  ASSERT_EQ(::chmod(directory_.path().c_str(), 0777), 0);
  std::string whyNot = program.whyNot(directory_.path());
  if (!whyNot.empty()) GTEST_SKIP() << whyNot;
  writeFileBytes("in.txt", "A\r\n");
  writeFileBytes("t.tag", tagFile(-1, kThreeLines));
  ASSERT_EQ(::chmod("in.txt", 0644), 0);
  ASSERT_EQ(::chmod("t.tag", 0644), 0);
  ShellOptions options;
  options.user = program.user();
  options.program = program.pathForShell();
  ProgramOutcome outcome = runShell(
      "\"$QUIPSTOW\" in.txt new.tag; echo $?;"
      " \"$QUIPSTOW\" /x t.tag out.txt; echo $?",
      options);
  expectEnded(outcome);
  EXPECT_EQ(outcome.standardOutput, "1\n1\n");
  EXPECT_EQ(outcome.standardError,
            "IN.TXT not found.\r\nError 1 halting!\r\n"
            "T.TAG not found.\r\nError 1 halting!\r\n");
  EXPECT_EQ(directoryEntries(), (std::set<std::string>{"in.txt", "t.tag"}));
}

// A text that its user may write but not read can't be opened for adding
// to it; it is refused with code 5 and never emptied.
TEST_F(DeviceTest, AWriteOnlyTextOfAnotherUserIsRefusedNotEmptied) {
  testing::ProgramForOtherUser program;
  ASSERT_EQ(::chmod(directory_.path().c_str(), 0777), 0);
  std::string whyNot = program.whyNot(directory_.path());
  if (!whyNot.empty()) GTEST_SKIP() << whyNot;
  writeFileBytes("t.tag", tagFile(-1, kThreeLines));
  writeFileBytes("out.txt", "keep\r\n");
  for (const char* name : {"t.tag", "out.txt"}) {
    ASSERT_EQ(::chown(name, program.user(), program.user()), 0);
  }
  ASSERT_EQ(::chmod("out.txt", 0200), 0);
  ShellOptions options;
  options.user = program.user();
  options.program = program.pathForShell();
  ProgramOutcome outcome = runShell("\"$QUIPSTOW\" /x t.tag out.txt", options);
  expectEnded(outcome);
  EXPECT_EQ(outcome.exitStatus, 5);
  EXPECT_EQ(outcome.standardError, "Error 5 halting!\r\n");
  EXPECT_EQ(readFileBytes("out.txt"), "keep\r\n");
  EXPECT_EQ(readFileBytes("t.tag"), tagFile(-1, kThreeLines));
}

// A pseudo-terminal as the keyboard: the controlling terminal of a shell
// that runs the program.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      return;
    }
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Terminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ready() const { return slave_ >= 0; }
  int slave() const { return slave_; }

  void type(std::string_view keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }

  // Whether what the terminal shows comes to hold `text` by the deadline.
  bool awaitShown(std::string_view text, Clock::time_point deadline) {
    std::string shown;
    while (shown.find(text) == std::string::npos) {
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd readable{master_, POLLIN, 0};
      if (left.count() <= 0 ||
          ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
        return false;
      }
      char chunk[256];
      ssize_t got = ::read(master_, chunk, sizeof chunk);
      if (got <= 0) return false;
      shown.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }

  // How many typed bytes wait to be read.
  int typedAhead() const {
    int count = -1;
    return ::ioctl(slave_, FIONREAD, &count) == 0 ? count : -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Each line typed at a terminal ends with Enter, Ctrl-D ends the text.
TEST_F(DeviceTest, TypedLinesAtATerminalAreLinesEach) {
  for (const char* name : {"/dev/stdin", "/dev/tty"}) {
    SCOPED_TRACE(name);
    ::unlink("TYPED.TAG");
    Terminal terminal;
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal";
    terminal.type("one\ntwo\n\x04");
    ShellOptions options;
    options.terminal = terminal.slave();
    ProgramOutcome outcome = runShell(
        std::string("\"$QUIPSTOW\" ") + name + " typed.tag; echo $?", options);
    expectEnded(outcome);
    EXPECT_EQ(outcome.standardOutput, "0\n");
    EXPECT_EQ(readFileBytes("TYPED.TAG"), tagFile(0, {"one", "two"}));
  }
}

// Waits until `path` holds `bytes`, while the program runs.
bool awaitBytes(const std::string& path, const std::string& bytes,
                const CapturedChild& program) {
  return program.awaitWhileRunning([&] {
    return ::access(path.c_str(), F_OK) == 0 && readFileBytes(path) == bytes;
  });
}

// A line is stored once its line end has come, before anything of the next
// one: from a terminal, which sends a line at Enter and nothing after it, and
// from a pipe, which may send a CR LF's LF only with the next line. A run
// ended by the break key or a closed window then loses no line.
TEST_F(DeviceTest, ALineFromATerminalOrAPipeIsStoredAtItsLineEnd) {
  {
    SCOPED_TRACE("terminal");
    Terminal terminal;
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal";
    ShellOptions options;
    options.terminal = terminal.slave();
    CapturedChild program =
        startShell("exec \"$QUIPSTOW\" /dev/tty typed.tag", options);
    terminal.type("one\n");
    EXPECT_TRUE(awaitBytes("TYPED.TAG", tagFile(-1, {"one"}), program));
    terminal.type("\x04");
    ProgramOutcome outcome = program.wait();
    expectEnded(outcome);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(readFileBytes("TYPED.TAG"), tagFile(0, {"one"}));
  }
  {
    SCOPED_TRACE("FIFO");
    ASSERT_EQ(::mkfifo("in.fifo", 0666), 0);
    // The test holds the FIFO open for reading too, so that neither its open
    // nor its writes wait for the program, nor fail once the program ended.
    int writer = ::open("in.fifo", O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    CapturedChild program =
        startShell("exec \"$QUIPSTOW\" in.fifo piped.tag", ShellOptions{});
    EXPECT_EQ(::write(writer, "first\r", 6), 6);
    EXPECT_TRUE(awaitBytes("PIPED.TAG", tagFile(-1, {"first"}), program));
    EXPECT_EQ(::write(writer, "\nsecond\r\n", 9), 9);
    ::close(writer);
    ProgramOutcome outcome = program.wait();
    expectEnded(outcome);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(readFileBytes("PIPED.TAG"), tagFile(0, {"first", "second"}));
  }
}

// Whether the process is the program, has set up its break key (or, where
// `orIgnored`, left it ignored), and sleeps in a call.
bool programWaits(pid_t process, bool orIgnored = false) {
  std::string proc = "/proc/" + std::to_string(process);
  std::ifstream comm(proc + "/comm");
  std::string command;
  if (!(comm >> command) || command != "quipstow") return false;
  std::ifstream status(proc + "/status");
  std::string field;
  bool sleeping = false;
  bool catchesBreak = false;
  while (status >> field) {
    if (field == "State:") {
      status >> field;
      sleeping = field == "S";
    } else if (field == "SigCgt:" || (orIgnored && field == "SigIgn:")) {
      status >> field;
      catchesBreak |= (std::stoull(field, nullptr, 16) >> (SIGINT - 1)) & 1;
    }
  }
  return sleeping && catchesBreak;
}

// Descriptor 9 of the shell: the write end of a pipe that nobody reads.
constexpr int kUnreadPipe = 9;

struct BlockedCase {
  const char* name;
  const char* arguments;
  std::string tagBefore;
  std::function<int()> holdOtherEnd;  // what the test holds while it runs
  std::string tagAfter;
};

// The break key ends a wait that would never end at once, with "^C" and
// status 255, and so does a signal that ends the process, by that signal;
// either leaves the tag file's header as it was.
TEST_F(DeviceTest, TheBreakKeyEndsAWaitWithoutEnd) {
  if (testing::programRunsBehindPrefix()) {
    GTEST_SKIP() << "behind an emulator the test can't see when the program "
                    "waits: the emulator catches every signal from its start";
  }
  const std::string many = tagFile(-1, kManyLines);
  const std::vector<BlockedCase> cases = {
      {"output pipe nobody reads", "/x big.tag /dev/stdout >&9", many,
       [] {
         int ends[2];
         EXPECT_LT(::fcntl(kUnreadPipe, F_GETFD), 0) << "descriptor 9 in use";
         EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
         EXPECT_EQ(::dup2(ends[1], kUnreadPipe), kUnreadPipe);
         ::close(ends[1]);
         return ends[0];
       },
       many},
      {"FIFO nobody opens", "/x big.tag out.fifo", many,
       [] {
         EXPECT_EQ(::mkfifo("out.fifo", 0666), 0);
         return -1;
       },
       many},
      {"FIFO whose writer stays silent", "in.fifo big.tag", tagFile(-1, {}),
       [] {
         EXPECT_EQ(::mkfifo("in.fifo", 0666), 0);
         int writer = ::open("in.fifo", O_RDWR | O_CLOEXEC);
         EXPECT_EQ(::write(writer, "first\r\n", 7), 7);
         return writer;
       },
       tagFile(-1, {"first"})},
      {"tag file another run holds", "/x big.tag out.txt", many,
       [] {
         int holder = ::open("big.tag", O_RDWR | O_CLOEXEC);
         EXPECT_EQ(::flock(holder, LOCK_EX), 0);
         return holder;
       },
       many},
  };
  // The break key, or a signal that ends the process (0: the break key).
  for (int ending : {0, SIGTERM, SIGHUP}) {
    for (const BlockedCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(ending));
      Terminal terminal;
      if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal";
      writeFileBytes("big.tag", c.tagBefore);
      int held = c.holdOtherEnd();
      ShellOptions options;
      options.terminal = terminal.slave();
      CapturedChild program =
          startShell(std::string("exec \"$QUIPSTOW\" ") + c.arguments, options);
      if (c.name == cases.front().name) ::close(kUnreadPipe);
      EXPECT_TRUE(program.awaitWhileRunning([&] {
        return programWaits(program.pid());
      })) << "the program never waited";
      if (ending == 0) {
        terminal.type("\x03");
      } else {
        ::kill(program.pid(), ending);
      }
      ProgramOutcome outcome = program.wait();
      EXPECT_TRUE(outcome.ended) << "the wait went on";
      if (ending == 0) {
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.exitStatus, 255);
        EXPECT_EQ(outcome.standardError, "^C\r\n");
      } else {
        EXPECT_EQ(outcome.signal, ending);
        EXPECT_EQ(outcome.standardError, "");
      }
      expectBytes(readFileBytes("big.tag"), c.tagAfter);
      if (held >= 0) ::close(held);
      ::unlink("out.fifo");
      ::unlink("in.fifo");
    }
  }
}

// The status of a job that stopped: it was killed then.
constexpr int kStoppedJob = 99;
constexpr int kSignalledJob = 98;

// Runs the program as a shell with job control runs a job: the child leads a
// session whose controlling terminal is `terminal`, and starts the program
// with that terminal as its standard input, in the session's foreground
// process group or in a background group of its own. It tells the program's
// process id through `pidWriter`, waits for the program and ends with its
// status; a program that stops is killed, and the child ends with
// kStoppedJob.
CapturedChild startJob(const std::vector<std::string>& arguments, int terminal,
                       bool background, int pidWriter) {
  std::vector<std::string> words = {testing::testedProgram()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return CapturedChild([&] {
    if (::setsid() < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) return;
    pid_t job = ::fork();
    if (job < 0) return;
    if (job == 0) {
      if (background) ::setpgid(0, 0);
      if (::dup2(terminal, STDIN_FILENO) < 0) ::_exit(kSignalledJob);
      for (int signal : {SIGINT, SIGPIPE, SIGXFSZ}) ::signal(signal, SIG_DFL);
      ::execv(argv[0], argv.data());
      ::_exit(kSignalledJob);
    }
    if (background) ::setpgid(job, job);
    if (::write(pidWriter, &job, sizeof job) != sizeof job) return;
    int status = 0;
    while (::waitpid(job, &status, WUNTRACED) < 0) {
      if (errno != EINTR) return;
    }
    if (WIFSTOPPED(status)) {
      ::kill(job, SIGKILL);
      ::waitpid(job, &status, 0);
      ::_exit(kStoppedJob);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : kSignalledJob);
  });
}

// Reads the process id that startJob tells, by the deadline; -1 without one.
pid_t readJobPid(int pidReader, Clock::time_point deadline) {
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  pollfd readable{pidReader, POLLIN, 0};
  pid_t job = -1;
  if (::poll(&readable, 1, static_cast<int>(left.count())) != 1 ||
      ::read(pidReader, &job, sizeof job) != sizeof job) {
    return -1;
  }
  return job;
}

// `kill -INT %1` to a background run that waits: the run ends with "^C" and
// 255 and is never stopped, and the keystrokes typed ahead at the terminal
// are left for the job in the foreground. A run in the foreground discards
// them, as it always has.
TEST_F(DeviceTest, TheBreakKeyNeverStopsABackgroundRun) {
  if (testing::programRunsBehindPrefix()) {
    GTEST_SKIP() << "behind an emulator the test can't see when the program "
                    "waits: the emulator catches every signal from its start";
  }
  constexpr std::string_view kTypedAhead = "typed ahead\n";
  writeFileBytes("big.tag", tagFile(-1, kManyLines));
  for (bool background : {true, false}) {
    SCOPED_TRACE(background ? "background" : "foreground");
    Terminal terminal;
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal";
    terminal.type(kTypedAhead);
    Clock::time_point typed = Clock::now() + testing::kRunBound;
    while (terminal.typedAhead() != static_cast<int>(kTypedAhead.size()) &&
           Clock::now() < typed) {
      ::usleep(1000);
    }
    ASSERT_EQ(terminal.typedAhead(), static_cast<int>(kTypedAhead.size()));
    ASSERT_EQ(::mkfifo("out.fifo", 0666), 0);
    int pids[2];
    ASSERT_EQ(::pipe2(pids, O_CLOEXEC), 0);
    CapturedChild job = startJob({"/x", "big.tag", "out.fifo"},
                                 terminal.slave(), background, pids[1]);
    ::close(pids[1]);
    pid_t program = readJobPid(pids[0], job.deadline());
    ::close(pids[0]);
    ASSERT_GT(program, 0) << "the job did not start";
    while (Clock::now() < job.deadline() && !programWaits(program)) {
      ::usleep(1000);
    }
    ::kill(program, SIGINT);
    ProgramOutcome outcome = job.wait();
    EXPECT_TRUE(outcome.ended);
    EXPECT_NE(outcome.exitStatus, kStoppedJob) << "the run was stopped";
    EXPECT_EQ(outcome.exitStatus, 255);
    EXPECT_EQ(outcome.standardError, "^C\r\n");
    EXPECT_EQ(terminal.typedAhead(),
              background ? static_cast<int>(kTypedAhead.size()) : 0);
    EXPECT_EQ(readFileBytes("big.tag"), tagFile(-1, kManyLines));
    ::unlink("out.fifo");
  }
}

// A caller that ignored SIGINT, as a shell without job control does for a
// job started with `&`: Ctrl-C at the terminal leaves the run alone, even as
// it waits for its FIFO's reader, and the run ends as it would without it.
TEST_F(DeviceTest, ABreakKeyThatTheCallerIgnoredLeavesTheRunAlone) {
  if (testing::programRunsBehindPrefix()) {
    GTEST_SKIP() << "behind an emulator the test can't see when the program "
                    "waits: the emulator catches every signal from its start";
  }
  Terminal terminal;
  if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal";
  writeFileBytes("t.tag", tagFile(-1, kThreeLines));
  ASSERT_EQ(::mkfifo("out.fifo", 0666), 0);
  ShellOptions options;
  options.terminal = terminal.slave();
  CapturedChild program =
      startShell("trap '' INT; exec \"$QUIPSTOW\" /x t.tag out.fifo", options);
  while (Clock::now() < program.deadline() &&
         !programWaits(program.pid(), true)) {
    ::usleep(1000);
  }
  terminal.type("\x03");
  // The terminal shows the key once it has sent SIGINT.
  EXPECT_TRUE(terminal.awaitShown("^C", program.deadline()));
  // Opened without waiting, so that a run that has ended fails the test at
  // once; the run's open of the FIFO then goes on.
  int reader = ::open("out.fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ProgramOutcome outcome = program.wait();
  expectEnded(outcome);
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.standardError, "");
  std::string got(64, '\0');
  ssize_t length = ::read(reader, got.data(), got.size());
  got.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  ::close(reader);
  EXPECT_EQ(got, textLines(kThreeLines));
  EXPECT_EQ(readFileBytes("t.tag"), tagFile(0, kThreeLines));
}

}  // namespace
}  // namespace quipstow::e2e
