// SYSSTATE.COM, the probe of what a run may leave behind on DOS: it writes
// on its standard output the memory that is free (the memory control
// blocks' chain walked from the first: free paragraphs, free blocks,
// whether the chain is whole) and its own block's size, the vectors of the
// break keys (1Bh, 23h) and of critical errors (24h), and the system's
// break checking. Two of its reports around any number of runs must be the
// same.

#include <cstdint>
#include <string_view>

#include "dos/far_memory.h"
#include "dos/report_text.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/start.h"

namespace quipstow::dos {
namespace {

constexpr std::uint8_t kListOfLists = 0x52;
// The word at offset 2 of the program segment prefix: the segment just past
// the program's block.
constexpr std::uint16_t kBlockEndOffset = 2;
constexpr std::uint8_t kBiosBreakVector = 0x1B;
// The segments of real-mode memory end at FFFFh.
constexpr std::uint32_t kMemoryEnd = 0x10000;

std::uint16_t firstMemoryBlock() {
  Registers registers = registersFor(kListOfLists);
  callDos(registers);
  return farWord(registers.es, static_cast<std::uint16_t>(registers.bx - 2));
}

void reportMemory(ReportText& report) {
  unsigned freeParagraphs = 0;
  unsigned freeBlocks = 0;
  std::uint32_t block = firstMemoryBlock();
  MemoryBlock mcb;
  do {
    mcb = memoryBlockAt(static_cast<std::uint16_t>(block));
    if (!mcb.isBlock()) break;
    if (mcb.owner == 0) {
      freeParagraphs += mcb.paragraphs;
      ++freeBlocks;
    }
    block += mcb.paragraphs + 1U;
  } while (mcb.kind == kMiddleBlock && block < kMemoryEnd);
  report.add("memory free ");
  report.addNumber(freeParagraphs);
  report.add(" in ");
  report.addNumber(freeBlocks);
  report.add(" blocks, own block ");
  std::uint16_t segment = programSegment();
  report.addNumber(
      static_cast<std::uint16_t>(farWord(segment, kBlockEndOffset) - segment));
  if (mcb.kind == kLastBlock) {
    report.add(", chain whole");
  } else {
    report.add(", chain broken at ");
    report.addWord(static_cast<std::uint16_t>(block));
  }
  report.addLine("");
}

void reportVector(ReportText& report, std::string_view name,
                  std::uint8_t number) {
  Vector vector = interruptVector(number);
  report.add(name);
  report.addWord(vector.segment);
  report.add(":");
  report.addWord(vector.offset);
}

[[noreturn]] void probe() {
  ReportText memory;
  reportMemory(memory);
  writeText(kStandardOutputHandle, memory.text());
  ReportText system;
  reportVector(system, "int 1Bh ", kBiosBreakVector);
  reportVector(system, " 23h ", kBreakVector);
  reportVector(system, " 24h ", kCriticalErrorVector);
  system.addLine(breakChecking() ? ", break on" : ", break off");
  writeText(kStandardOutputHandle, system.text());
  exitProcess(0);
}

}  // namespace
}  // namespace quipstow::dos

extern "C" void dosMain() { quipstow::dos::probe(); }
