#include "platform/posix/posix_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/posix/posix_file_system.h"
#include "support/child_run.h"

namespace quipstow {
namespace {

using testing::ChildOutcome;
using testing::runInChild;

ChildOutcome runHost(const std::function<void(Host&)>& body) {
  PosixFileSystem files;
  return runInChild(files, [&](Platform& platform) { body(platform.host); });
}

TEST(PosixHostTest, WritesEachConsoleLineWithCrLfAtOnce) {
  ChildOutcome outcome = runHost([](Host& host) {
    host.writeConsoleLine("abc");
    host.writeConsoleLine("");
    // The explicit length 3 carries the NUL and the b; a view built from the bare literal would
    // stop after the a.
    host.writeConsoleLine(std::string_view("a\0b", 3));
    std::raise(SIGKILL);  // nothing held back is written after this
  });
  // 5 + 2 + 5 = 12 bytes; without the count the expected string would end at the NUL.
  EXPECT_EQ(outcome.console, std::string("abc\r\n\r\na\0b\r\n", 12));
  EXPECT_EQ(outcome.signal, SIGKILL);
}

TEST(PosixHostTest, EndsWithTheCodesLow8Bits) {
  struct Case {
    unsigned code;
    int status;
  };
  // 547 is 2 * 256 + 35, so 35 is left; 256 leaves 0, which a caller can't tell from success.
  for (const Case& c :
       {Case{0, 0}, Case{1, 1}, Case{255, 255}, Case{256, 0}, Case{547, 35}}) {
    ChildOutcome outcome =
        runHost([&](Host& host) { host.endProcess(c.code); });
    EXPECT_EQ(outcome.exitStatus, c.status) << c.code;
    EXPECT_EQ(outcome.console, "");
  }
}

// The break key leaves a request that the next console line or the end of
// the process acts on.
TEST(PosixHostTest, ABreakEndsTheProcessAfterTheNextLineOrAtItsEnd) {
  ChildOutcome atEnd = runHost([](Host& host) {
    PosixHost::takeOverSignals();
    std::raise(SIGINT);
    host.endProcess(0);
  });
  EXPECT_EQ(atEnd.console, "^C\r\n");
  // The break's 255 replaces the 0 passed to endProcess.
  EXPECT_EQ(atEnd.exitStatus, 255);

  ChildOutcome afterLine = runHost([](Host& host) {
    PosixHost::takeOverSignals();
    std::raise(SIGINT);
    host.writeConsoleLine("x");
    host.writeConsoleLine("y");
    host.endProcess(1);
  });
  // The y is missing because the first writeConsoleLine doesn't return: it writes x, sees the
  // request and ends the process.
  EXPECT_EQ(afterLine.console, "x\r\n^C\r\n");
  EXPECT_EQ(afterLine.exitStatus, 255);

  ChildOutcome noBreak = runHost([](Host& host) {
    PosixHost::takeOverSignals();
    host.writeConsoleLine("x");
    host.endProcess(1);
  });
  EXPECT_EQ(noBreak.console, "x\r\n");
  EXPECT_EQ(noBreak.exitStatus, 1);
}

// A shell's background job and nohup start the program with SIGINT
// ignored; it stays ignored, and no break is left to act on.
TEST(PosixHostTest, ABreakKeyThatTheCallerIgnoredStaysIgnored) {
  ChildOutcome outcome = runHost([](Host& host) {
    ::signal(SIGINT, SIG_IGN);
    PosixHost::takeOverSignals();
    std::raise(SIGINT);
    struct sigaction installed = {};
    ::sigaction(SIGINT, nullptr, &installed);
    host.writeConsoleLine(installed.sa_handler == SIG_IGN ? "ignored"
                                                          : "caught");
    host.endProcess(0);
  });
  EXPECT_EQ(outcome.console, "ignored\r\n");
  EXPECT_EQ(outcome.exitStatus, 0);
}

// How the process handles `signal`: "ignored", "default" or "caught".
std::string actionOf(int signal) {
  struct sigaction action = {};
  ::sigaction(signal, nullptr, &action);
  if (action.sa_handler == SIG_IGN) return "ignored";
  return action.sa_handler == SIG_DFL ? "default" : "caught";
}

// nohup leaves SIGHUP ignored, and a caller may ignore any other signal
// that would end the process: those stay ignored, the rest are caught, and
// what the caller blocked stays blocked.
TEST(PosixHostTest, EndingSignalsThatTheCallerIgnoredStayIgnored) {
  ChildOutcome outcome = runHost([](Host& host) {
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGRTMIN + 1, SIG_IGN);
    sigset_t callers;
    sigemptyset(&callers);
    sigaddset(&callers, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &callers, nullptr);
    PosixHost::takeOverSignals();
    std::raise(SIGHUP);
    std::raise(SIGRTMIN + 1);
    sigset_t blocked;
    ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
    host.writeConsoleLine(actionOf(SIGHUP) + " " + actionOf(SIGRTMIN + 1) +
                          " " + actionOf(SIGTERM) + " " + actionOf(SIGRTMAX) +
                          " " + actionOf(SIGUSR1));
    host.writeConsoleLine(
        std::string(sigismember(&blocked, SIGUSR1) ? "USR1 blocked" : "-") +
        (sigismember(&blocked, SIGTERM) ? ", TERM blocked" : ""));
    host.endProcess(0);
  });
  EXPECT_EQ(outcome.console,
            "ignored ignored caught caught caught\r\nUSR1 blocked\r\n");
  EXPECT_EQ(outcome.exitStatus, 0);
}

// A break never interrupts a file operation: the call goes on after the
// handler has run.
TEST(PosixHostTest, TheBreakHandlerRestartsInterruptedCalls) {
  ChildOutcome outcome = runHost([](Host& host) {
    PosixHost::takeOverSignals();
    // A null new action makes sigaction only report the handler in place.
    struct sigaction installed = {};
    ::sigaction(SIGINT, nullptr, &installed);
    host.writeConsoleLine((installed.sa_flags & SA_RESTART) ? "restarts"
                                                            : "interrupts");
  });
  EXPECT_EQ(outcome.console, "restarts\r\n");
}

// A pseudo-terminal stands in for the keyboard: a line typed ahead is still
// there to read after a run, unless a break discarded it.
TEST(PosixHostTest, ABreakDiscardsTheKeystrokesWaitingOnTheTerminal) {
  for (bool breakPressed : {false, true}) {
    SCOPED_TRACE(breakPressed);
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      GTEST_SKIP() << "no pseudo-terminal";
    }
    // With O_NONBLOCK the read at the end fails at once when the break has emptied the queue,
    // instead of waiting for input.
    int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(terminal, 0);
    // The newline matters: a terminal in its default line mode offers input to readers only once a
    // line is complete.
    constexpr std::string_view kTypedAhead = "typed ahead\n";
    ASSERT_EQ(::write(master, kTypedAhead.data(), kTypedAhead.size()),
              static_cast<ssize_t>(kTypedAhead.size()));
    pollfd readable{terminal, POLLIN, 0};
    // Waits until the line has reached the terminal side, so that the child can't run before there
    // is something to discard.
    ASSERT_EQ(::poll(&readable, 1, 10000), 1);

    ChildOutcome outcome = runHost([&](Host& host) {
      if (::dup2(terminal, STDIN_FILENO) < 0) std::abort();
      PosixHost::takeOverSignals();
      if (breakPressed) std::raise(SIGINT);
      host.endProcess(0);
    });
    EXPECT_EQ(outcome.exitStatus, breakPressed ? 255 : 0);

    char typed[64];
    // The waiting input belongs to the terminal, not to a descriptor, so what the child discarded
    // through its standard input is gone here too.
    ssize_t got = ::read(terminal, typed, sizeof typed);
    std::string left =
        got > 0 ? std::string(typed, static_cast<size_t>(got)) : std::string();
    EXPECT_EQ(left, breakPressed ? "" : kTypedAhead);
    ::close(terminal);
    ::close(master);
  }
}

}  // namespace
}  // namespace quipstow
