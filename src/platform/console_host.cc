#include "platform/console_host.h"

#include <atomic>
#include <string>

namespace quipstow {
namespace {

constexpr unsigned kBreakExitCode = 255;
constexpr unsigned kExitStatusMask = 0xFF;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBreakEcho = "^C";

// Set and read from a signal handler or a handler thread, so atomics that
// need no lock, in their default order. An int and a pointer are such on
// every target, on ARMv5 only at run time (through the kernel's helpers); a
// one-byte exchange needs libatomic on riscv64.
using BreakFlag = std::atomic<int>;
static_assert(ATOMIC_INT_LOCK_FREE != 0 && ATOMIC_POINTER_LOCK_FREE != 0);
BreakFlag breakRequested{false};
BreakFlag waitUnderWay{false};
std::atomic<ConsoleHost*> runHost{nullptr};

}  // namespace

ConsoleHost::ConsoleHost() { runHost = this; }

ConsoleHost::~ConsoleHost() {
  ConsoleHost* self = this;
  runHost.compare_exchange_strong(self, nullptr);
}

void ConsoleHost::writeConsoleLine(std::string_view text) {
  std::string line(text);
  line += kLineEnd;
  writeConsole(line);
  actOnBreakRequest();
}

void ConsoleHost::end(unsigned code) {
  actOnBreakRequest();
  exitProcess(code & kExitStatusMask);
}

void ConsoleHost::breakKeyPressed() {
  ConsoleHost* host = runHost;
  if (waitUnderWay && host != nullptr) host->endAfterBreak();
  breakRequested = true;
}

void ConsoleHost::actOnBreakRequest() {
  if (breakRequested.exchange(false)) endAfterBreak();
}

void ConsoleHost::endAfterBreak() {
  discardTypedAhead();
  writeConsole(kBreakEcho);
  writeConsole(kLineEnd);
  exitProcess(kBreakExitCode);
}

// The flag is up before a request left earlier is looked at, so a break
// pressed at any moment ends the wait.
BreakableWait::BreakableWait() : outerWait_(waitUnderWay.exchange(true)) {
  ConsoleHost* host = runHost;
  if (host != nullptr && breakRequested) host->endAfterBreak();
}

BreakableWait::~BreakableWait() { waitUnderWay = outerWait_; }

}  // namespace quipstow
