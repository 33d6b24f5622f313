// RUNCASE.COM, the DOS side of the DOSBox tests: runs one program with its
// standard output and its console (handle 2) going to files, and writes
// how it ended to a third.
//
//   RUNCASE prefix program [arguments]
//
// writes prefix.OUT (handle 1), prefix.CON (handle 2) and prefix.RC: the
// program's exit code and a CR LF, followed by a line for anything else
// that went wrong: "EXEC ERROR n" when DOS couldn't start it, "ENDED BY
// n" when it didn't end by itself (1 the break key, 2 a critical error),
// "BREAK CHECKING LEFT OFF" when it didn't put the break setting back. The
// break setting is turned on for the run, so that a program that turns it
// off and fails to put it back is seen. The program gets the rest of the
// command tail, from the separator after its name on, as its own.

#include <array>
#include <cstdint>
#include <string_view>

#include "dos/child_program.h"
#include "dos/report_text.h"
#include "platform/dos/command_tail.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/start.h"

namespace quipstow::dos {
namespace {

constexpr std::uint8_t kCreateFile = 0x3C;
constexpr std::uint8_t kDuplicateHandle = 0x45;
constexpr std::uint8_t kForceDuplicateHandle = 0x46;
constexpr std::uint8_t kUsageStatus = 1;

std::uint16_t callFor(std::uint8_t ah, std::uint16_t bx, std::uint16_t cx = 0) {
  Registers registers = registersFor(ah);
  registers.bx = bx;
  registers.cx = cx;
  callDos(registers);
  return registers.ax;
}

std::uint16_t createFile(const ReportText& name) {
  Registers registers = registersFor(kCreateFile);
  registers.dx = offsetOf(name.name());
  callDos(registers);
  return registers.ax;
}

ReportText resultName(std::string_view prefix, std::string_view extension) {
  ReportText name;
  name.add(prefix);
  name.add(extension);
  return name;
}

// Puts `file` in the place of `handle` and closes it there.
void redirect(std::uint16_t handle, std::uint16_t file) {
  callFor(kForceDuplicateHandle, file, handle);
  closeFile(file);
}

[[noreturn]] void runCase() {
  std::string_view ownTail = programCommandTail();
  static std::array<std::string_view, kMaxCommandTailWords> words;
  std::size_t count = splitCommandTail(ownTail, words);
  if (count < 2) exitProcess(kUsageStatus);
  std::string_view prefix = words[0];
  ReportText program;
  program.add(words[1]);
  ChildTail tail = childTail(ownTail, words[1]);

  leaveMemoryForChild();
  setBreakChecking(true);
  std::uint16_t savedOutput = callFor(kDuplicateHandle, kStandardOutputHandle);
  std::uint16_t savedConsole = callFor(kDuplicateHandle, kConsoleHandle);
  redirect(kStandardOutputHandle, createFile(resultName(prefix, ".OUT")));
  redirect(kConsoleHandle, createFile(resultName(prefix, ".CON")));
  Answer exec = execute(program.name(), tail);
  redirect(kStandardOutputHandle, savedOutput);
  redirect(kConsoleHandle, savedConsole);

  ReportText report;
  if (exec.failed()) {
    report.add("EXEC ERROR ");
    report.addNumber(exec.error);
    report.addLine("");
  } else {
    std::uint16_t ending = childEnding();
    report.addNumber(ending & 0xFF);
    report.addLine("");
    if ((ending >> 8) != 0) {
      report.add("ENDED BY ");
      report.addNumber(ending >> 8);
      report.addLine("");
    }
    if (!breakChecking()) report.addLine("BREAK CHECKING LEFT OFF");
  }
  std::uint16_t result = createFile(resultName(prefix, ".RC"));
  writeText(result, report.text());
  closeFile(result);
  exitProcess(0);
}

}  // namespace
}  // namespace quipstow::dos

extern "C" void dosMain() { quipstow::dos::runCase(); }
