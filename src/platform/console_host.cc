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

// The bits of the wait's state: a BreakableWait is under way, and the break
// key's handler has taken over the end of the process during it.
constexpr int kWaitUnderWay = 1;
constexpr int kEndTakenByHandler = 2;

// Set and read from the break key's handler (platform/signal_shared.h).
BreakFlag breakRequested{false};
SignalShared<int> waitState{0};
SignalShared<ConsoleHost*> runHost{nullptr};

// Sets the bits of `set` and clears those of `clear` in one step; the state
// before.
int changeWaitState(int set, int clear) {
  int state = waitState;
  while (!waitState.compare_exchange_strong(state, (state | set) & ~clear)) {
  }
  return state;
}

// The handler takes over the end of the process only during a wait, and
// only once. A wait's end clears the wait and reads whether the end was
// taken in one step: either the program's thread finds it taken and goes no
// further, or the handler finds no wait and leaves the request for the
// program to act on.
bool handlerTakesTheEnd() {
  int state = waitState;
  while (state == kWaitUnderWay) {
    if (waitState.compare_exchange_strong(state,
                                          kWaitUnderWay | kEndTakenByHandler)) {
      return true;
    }
  }
  return false;
}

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
// takes the request acts on it. The handler that finds the request taken
// gives the end back to the program's thread, which took the request as its
// wait began and ends by it.
void ConsoleHost::breakKeyPressed() {
  breakRequested = true;
  ConsoleHost* host = runHost;
  if (host == nullptr || !handlerTakesTheEnd()) return;
  if (breakRequested.exchange(false)) {
    host->endAfterBreak();
  } else {
    changeWaitState(0, kEndTakenByHandler);
  }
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

BreakableWait::BreakableWait()
    : outerWait_((changeWaitState(kWaitUnderWay, 0) & kWaitUnderWay) != 0) {
  ConsoleHost* host = runHost;
  if (host != nullptr) host->actOnBreakRequest();
}

// Where the handler runs on a thread of its own, it may be ending the process
// while the waited-for call returns: the program's thread then writes no line
// and ends with no status of its own.
BreakableWait::~BreakableWait() {
  int state = outerWait_
                  ? waitState.load()
                  : changeWaitState(0, kWaitUnderWay | kEndTakenByHandler);
  ConsoleHost* host = runHost;
  if ((state & kEndTakenByHandler) != 0 && host != nullptr) {
    host->awaitEndByHandler();
  }
}

}  // namespace quipstow
