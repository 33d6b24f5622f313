// TICKS.COM, the clock of the DOS benchmark: runs one program and writes
// how long it ran, in ticks of the BIOS clock (18.2 a second), to a file.
//
//   TICKS result program [arguments]
//
// writes to the file `result` the ticks from just before DOS was asked to
// start the program to just after it ended, then CR LF; the program gets
// the rest of the command tail. The count is the BIOS's at 0040:006C,
// which the timer interrupt advances; past midnight it starts again at 0.
// Ends with 1 when the program could not be started or ended with a
// status other than 0.

#include <array>
#include <cstdint>
#include <string_view>

#include "dos/child_program.h"
#include "dos/far_memory.h"
#include "dos/report_text.h"
#include "platform/dos/command_tail.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/start.h"

namespace quipstow::dos {
namespace {

constexpr std::uint16_t kBiosDataSegment = 0x40;
constexpr std::uint16_t kTickCountOffset = 0x6C;
constexpr std::uint32_t kTicksPerDay = 0x1800B0;
constexpr std::uint8_t kCreateFile = 0x3C;
constexpr std::uint8_t kFailed = 1;

std::uint32_t biosTicks() {
  return farValue<std::uint32_t>(kBiosDataSegment, kTickCountOffset);
}

[[noreturn]] void timeProgram() {
  std::string_view ownTail = programCommandTail();
  static std::array<std::string_view, kMaxCommandTailWords> words;
  if (splitCommandTail(ownTail, words) < 2) exitProcess(kFailed);
  ReportText resultName;
  resultName.add(words[0]);
  ReportText program;
  program.add(words[1]);
  ChildTail tail = childTail(ownTail, words[1]);
  leaveMemoryForChild();

  std::uint32_t start = biosTicks();
  Answer exec = execute(program.name(), tail);
  std::uint32_t end = biosTicks();
  if (end < start) end += kTicksPerDay;

  bool ranWell = !exec.failed() && childEnding() == 0;
  ReportText report;
  report.addNumber(end - start);
  report.addLine("");
  Registers create = registersFor(kCreateFile);
  create.dx = offsetOf(resultName.name());
  callDos(create);
  if (!carrySet(create)) {
    writeText(create.ax, report.text());
    closeFile(create.ax);
  }
  exitProcess(ranWell && !carrySet(create) ? 0 : kFailed);
}

}  // namespace
}  // namespace quipstow::dos

extern "C" void dosMain() { quipstow::dos::timeProgram(); }
