// SYSSTATE.COM, the probe of what a run may leave behind on DOS: it writes
// on its standard output the memory that is free (the memory control
// blocks' chain walked from the first: free paragraphs, free blocks,
// whether the chain is whole) and its own block's size, the vectors of the
// break keys (1Bh, 23h) and of critical errors (24h), and the system's
// break checking. Two of its reports around any number of runs must be the
// same.

#include <cstdint>
#include <string_view>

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
constexpr char kMiddleBlock = 'M';
constexpr char kLastBlock = 'Z';
// A memory control block: its kind, its owner (0: free), its size.
constexpr std::uint16_t kOwnerOffset = 1;
constexpr std::uint16_t kSizeOffset = 3;
// The segments of real-mode memory end at FFFFh.
constexpr std::uint32_t kMemoryEnd = 0x10000;

std::uint8_t farByte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value = 0;
  asm volatile(
      "pushw %%es\n\tmovw %1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es"
      : "=&q"(value)
      : "r"(segment), "b"(offset)
      : "memory");
  return value;
}

std::uint16_t farWord(std::uint16_t segment, std::uint16_t offset) {
  return static_cast<std::uint16_t>(
      farByte(segment, offset) |
      (farByte(segment, static_cast<std::uint16_t>(offset + 1)) << 8));
}

std::uint16_t firstMemoryBlock() {
  Registers registers = registersFor(kListOfLists);
  callDos(registers);
  return farWord(registers.es, static_cast<std::uint16_t>(registers.bx - 2));
}

void reportMemory(ReportText& report) {
  unsigned freeParagraphs = 0;
  unsigned freeBlocks = 0;
  std::uint32_t block = firstMemoryBlock();
  char kind = 0;
  do {
    kind = static_cast<char>(farByte(static_cast<std::uint16_t>(block), 0));
    if (kind != kMiddleBlock && kind != kLastBlock) break;
    std::uint16_t mcb = static_cast<std::uint16_t>(block);
    std::uint16_t size = farWord(mcb, kSizeOffset);
    if (farWord(mcb, kOwnerOffset) == 0) {
      freeParagraphs += size;
      ++freeBlocks;
    }
    block += size + 1U;
  } while (kind == kMiddleBlock && block < kMemoryEnd);
  report.add("memory free ");
  report.addNumber(freeParagraphs);
  report.add(" in ");
  report.addNumber(freeBlocks);
  report.add(" blocks, own block ");
  std::uint16_t segment = programSegment();
  report.addNumber(
      static_cast<std::uint16_t>(farWord(segment, kBlockEndOffset) - segment));
  if (kind == kLastBlock) {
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
