#include "platform/console_host.h"

#include "platform/bounded_text.h"
#include "platform/signal_shared.h"

namespace quipstow {
namespace {

constexpr unsigned kBreakExitCode = 255;
constexpr unsigned kExitStatusMask = 0xFF;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBreakEcho = "^C";
// Longer than any line of the program: a usage line, or a message that names
// a file, whose name is at most 255 characters.
constexpr std::size_t kMaxOneWriteLine = 512;

// Set and read from the break key's handler (platform/signal_shared.h).
BreakFlag breakRequested{false};
BreakFlag waitUnderWay{false};
SignalShared<ConsoleHost*> runHost{nullptr};

}  // namespace

ConsoleHost::ConsoleHost() { runHost = this; }

ConsoleHost::~ConsoleHost() {
  ConsoleHost* self = this;
  runHost.compare_exchange_strong(self, nullptr);
}

// The line goes out with its line end in one write, so that the lines of
// runs sharing the console never mix.
void ConsoleHost::writeLineAndActOnBreak(std::string_view text) {
  BoundedText<kMaxOneWriteLine> line;
  if (line.append(text) && line.append(kLineEnd)) {
    writeConsole(line);
  } else {
    writeConsole(text);
    writeConsole(kLineEnd);
  }
  lookForBreakKey();
  actOnBreakRequest();
}

void ConsoleHost::endWith(unsigned code) {
  lookForBreakKey();
  actOnBreakRequest();
  exitProcess(code & kExitStatusMask);
}

// The request is recorded before the wait is looked at, and a wait records
// itself before it looks at the request: whichever of the two comes second
// sees the other, so a press as a wait begins is never left lying. Where the
// handler runs on a thread of its own both may see it; only the one that
// takes the request acts on it.
void ConsoleHost::breakKeyPressed() {
  breakRequested = true;
  ConsoleHost* host = runHost;
  if (waitUnderWay && host != nullptr) host->actOnBreakRequest();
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

BreakableWait::BreakableWait() : outerWait_(waitUnderWay.exchange(true)) {
  ConsoleHost* host = runHost;
  if (host != nullptr) host->actOnBreakRequest();
}

BreakableWait::~BreakableWait() { waitUnderWay = outerWait_; }

}  // namespace quipstow
