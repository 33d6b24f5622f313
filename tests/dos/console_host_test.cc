// The break key's request as the DOS build holds it: console_host.cc
// compiled with the DOS build's plain shared values, in a test program of
// its own.

#include "platform/console_host.h"

#include <gtest/gtest.h>

#include <string>

namespace quipstow {
namespace {

// Thrown in place of ending the process, so that a test can catch the exit status and go on.
struct Ended {
  unsigned status;
};

class RecordingHost final : public ConsoleHost {
 public:
  std::string written;
  bool discarded = false;

  unsigned statusOfEnd(unsigned code) {
    try {
      endProcess(code);
    } catch (const Ended& ended) {
      return ended.status;
    }
  }

  // Gives the status if writing the line ended the run, or kNoEnd if the call came back.
  unsigned statusOfLine(std::string_view text) {
    try {
      writeConsoleLine(text);
    } catch (const Ended& ended) {
      return ended.status;
    }
    return kNoEnd;
  }

  // Lies above 255, the highest status that fits in a byte, so it can't be mistaken for a real
  // ending.
  static constexpr unsigned kNoEnd = 1000;

 protected:
  void writeConsole(std::string_view bytes) override { written += bytes; }
  void discardTypedAhead() override { discarded = true; }
  void exitProcess(unsigned status) override { throw Ended{status}; }
};

TEST(DosBreakRequestTest, APressIsActedOnRightAfterTheNextLine) {
  RecordingHost host;
  EXPECT_EQ(host.statusOfLine("before"), RecordingHost::kNoEnd);
  ConsoleHost::breakKeyPressed();
  EXPECT_FALSE(host.discarded) << "nothing happens at the press itself";
  // The line is written whole before the request is acted on, so "^C" follows it.
  EXPECT_EQ(host.statusOfLine("Error 2 halting!"), 255u);
  EXPECT_EQ(host.written, "before\r\nError 2 halting!\r\n^C\r\n");
  EXPECT_TRUE(host.discarded);
}

TEST(DosBreakRequestTest, APressWithoutALineEndsTheRunAtItsEndOnce) {
  RecordingHost host;
  ConsoleHost::breakKeyPressed();
  EXPECT_EQ(host.statusOfEnd(0), 255u);
  EXPECT_EQ(host.written, "^C\r\n");
  RecordingHost next;
  // The press belongs to no single host, so a request left over would end this one with 255 too.
  // Instead its own code comes through, cut to a byte: 547 - 2 * 256 = 35.
  EXPECT_EQ(next.statusOfEnd(547), 35u) << "the request was taken";
  EXPECT_EQ(next.written, "");
}

TEST(DosBreakRequestTest, APressDuringAWaitEndsItAtOnce) {
  RecordingHost host;
  try {
    BreakableWait wait;
    // With a wait in scope the press itself throws Ended, so the next line is reached only if it
    // returned.
    ConsoleHost::breakKeyPressed();
    ADD_FAILURE() << "the wait went on";
  } catch (const Ended& ended) {
    EXPECT_EQ(ended.status, 255u);
  }
  EXPECT_EQ(host.written, "^C\r\n");
}

}  // namespace
}  // namespace quipstow
