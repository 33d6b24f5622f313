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

#include "dos/report_text.h"
#include "platform/dos/command_tail.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/start.h"

namespace quipstow::dos {
namespace {

constexpr std::uint8_t kExec = 0x4B;
constexpr std::uint8_t kLoadAndRun = 0x00;
constexpr std::uint8_t kResizeMemory = 0x4A;
constexpr std::uint8_t kCreateFile = 0x3C;
constexpr std::uint8_t kDuplicateHandle = 0x45;
constexpr std::uint8_t kForceDuplicateHandle = 0x46;
constexpr std::uint8_t kReturnCode = 0x4D;
// The whole 64 KiB segment, in paragraphs of 16 bytes: the rest of memory
// is for the program to run.
constexpr std::uint16_t kOwnParagraphs = 0x1000;
constexpr std::uint8_t kUsageStatus = 1;
constexpr std::uint8_t kCarriageReturn = 13;
// The command tail that the program gets, laid out as DOS keeps one.
using ChildTail = std::array<char, kCommandTailAreaSize>;

// What function 4B00h takes: the environment (0: a copy of this one), the
// command tail and the two FCBs, as far pointers.
struct [[gnu::packed]] ExecParameters {
  std::uint16_t environment = 0;
  std::uint16_t tailOffset = 0;
  std::uint16_t tailSegment = 0;
  std::uint16_t fcb1Offset = 0;
  std::uint16_t fcb1Segment = 0;
  std::uint16_t fcb2Offset = 0;
  std::uint16_t fcb2Segment = 0;
};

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

// Function 4B00h. The start-up code of a DOS 2 child may leave SS and SP
// anywhere, so both are put back from what was saved before the call.
extern "C" std::uint32_t quipstowExecStack;
std::uint32_t quipstowExecStack = 0;
extern "C" void quipstowExec(Registers* registers);
asm(R"(
  .text
  .globl quipstowExec
quipstowExec:
  pushal
  movl 36(%esp), %ebp
  pushw %ds
  pushw %es
  pushl %ebp
  movl %esp, %cs:quipstowExecStack
  movw 0(%ebp), %ax
  movw 2(%ebp), %bx
  movw 6(%ebp), %dx
  movw 14(%ebp), %es
  movw 12(%ebp), %ds
  int $0x21
  movw %cs, %bx
  movw %bx, %ss
  movl %cs:quipstowExecStack, %esp
  popl %ebp
  movw %ax, 0(%ebp)
  pushfw
  popw 16(%ebp)
  popw %es
  popw %ds
  popal
  retl
)");

Answer execute(const ReportText& program, const ChildTail& tail) {
  ExecParameters parameters;
  parameters.tailOffset = offsetOf(tail.data());
  std::uint16_t segment = programSegment();
  parameters.tailSegment = segment;
  parameters.fcb1Offset = 0x5C;
  parameters.fcb1Segment = segment;
  parameters.fcb2Offset = 0x6C;
  parameters.fcb2Segment = segment;
  Registers registers = registersFor(kExec, kLoadAndRun);
  registers.dx = offsetOf(program.name());
  registers.bx = offsetOf(&parameters);
  quipstowExec(&registers);
  if (carrySet(registers)) return {0, registers.ax};
  return {registers.ax, 0};
}

// The tail that the program gets: what follows its name in this one's.
ChildTail childTail(std::string_view ownTail, std::string_view programWord) {
  std::size_t start = static_cast<std::size_t>(
      programWord.data() + programWord.size() - ownTail.data());
  std::string_view rest(ownTail.data() + start, ownTail.size() - start);
  ChildTail tail{};
  tail[0] = static_cast<char>(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) tail[i + 1] = rest[i];
  tail[rest.size() + 1] = static_cast<char>(kCarriageReturn);
  return tail;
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

  callFor(kResizeMemory, kOwnParagraphs);
  setBreakChecking(true);
  std::uint16_t savedOutput = callFor(kDuplicateHandle, kStandardOutputHandle);
  std::uint16_t savedConsole = callFor(kDuplicateHandle, kConsoleHandle);
  redirect(kStandardOutputHandle, createFile(resultName(prefix, ".OUT")));
  redirect(kConsoleHandle, createFile(resultName(prefix, ".CON")));
  Answer exec = execute(program, tail);
  redirect(kStandardOutputHandle, savedOutput);
  redirect(kConsoleHandle, savedConsole);

  ReportText report;
  if (exec.failed()) {
    report.add("EXEC ERROR ");
    report.addNumber(exec.error);
    report.addLine("");
  } else {
    std::uint16_t ending = callFor(kReturnCode, 0);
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
