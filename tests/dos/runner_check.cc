// RUNCHECK.COM, what the DOSBox tests run first to check RUNCASE.COM: it
// writes "out" on its standard output and its command tail, in brackets,
// on its console (handle 2), and ends with the code that its first word
// gives in decimal. With OFF as its second word it turns the system's break
// checking off and leaves it so.

#include <array>
#include <string_view>

#include "platform/dos/command_tail.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/start.h"

namespace quipstow::dos {
namespace {

std::uint8_t decimal(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return static_cast<std::uint8_t>(value);
}

[[noreturn]] void check() {
  std::string_view tail = programCommandTail();
  writeText(kStandardOutputHandle, "out\r\n");
  writeText(kConsoleHandle, "[");
  writeText(kConsoleHandle, tail);
  writeText(kConsoleHandle, "]\r\n");
  static std::array<std::string_view, kMaxCommandTailWords> words;
  std::size_t count = splitCommandTail(tail, words);
  if (count > 1 && words[1] == "OFF") setBreakChecking(false);
  exitProcess(count == 0 ? 0 : decimal(words[0]));
}

}  // namespace
}  // namespace quipstow::dos

extern "C" void dosMain() { quipstow::dos::check(); }
