#pragma once

#include <string_view>

#include "platform/host.h"

namespace quipstow {

// The console, the break key and the end of the process as every platform
// has them; a platform adds only how bytes reach its console, how typed-ahead
// input is discarded and how its process ends.
//
// The break key leaves a request that is acted on right after the next
// console line or at the end of the process: typed-ahead input is
// discarded, "^C" and a line end are written, and the process ends with
// status 255. While a BreakableWait is under way the request is acted on at
// once instead, since that wait may never end; one left earlier is acted on
// as that wait begins. However the run ends, it ends one way: once the
// handler has acted on a press during a wait, the program writes nothing
// more and ends with no status of its own.
class ConsoleHost : public Host {
 public:
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  // Defined here, as is end(), so that the class has no key function: its
  // type information, which the program is built without, is then made
  // wherever a class derived from it needs it.
  void writeConsoleLine(std::string_view text) final {
    writeLineAndActOnBreak(text);
  }

  // What the platform's break key handler calls. Async-signal-safe, as long
  // as the platform's three operations are.
  static void breakKeyPressed();

 protected:
  ConsoleHost();
  ~ConsoleHost();

  void end(unsigned code) final { endWith(code); }

  // What every platform overrides (none is pure virtual, as in Host):
  // Writes the bytes on the console; the console has nobody to report its
  // own failures to, so they are dropped. Async-signal-safe.
  virtual void writeConsole(std::string_view /*bytes*/) {}
  // Drops the keystrokes typed ahead at the console. Async-signal-safe.
  virtual void discardTypedAhead() {}
  // Ends the process with the exit status. Async-signal-safe.
  virtual void exitProcess(unsigned /*status*/) {}
  // Waits for the end of the process that the break key's handler has taken
  // over during a wait, and never returns, where the handler runs on a
  // thread of its own. Where it runs on the program's own thread, a handler
  // that ends the process never returns to the program, which so never
  // comes here; there this does nothing.
  virtual void awaitEndByHandler() {}
  // Where the system leaves a press of the break key waiting for the
  // program to look, calls breakKeyPressed() for it. Called before each
  // time the request is acted on in the run's own course.
  virtual void lookForBreakKey() {}

 private:
  friend class BreakableWait;

  void writeLineAndActOnBreak(std::string_view text);
  void endWith(unsigned code);
  void actOnBreakRequest();
  void endAfterBreak();
};

// While one exists, the break key ends the run at once: around a wait that
// may never end, on a pipe or device that nobody serves or on another run's
// lock.
class BreakableWait {
 public:
  BreakableWait();
  ~BreakableWait();
  BreakableWait(const BreakableWait&) = delete;
  BreakableWait& operator=(const BreakableWait&) = delete;

 private:
  bool outerWait_;
};

}  // namespace quipstow
