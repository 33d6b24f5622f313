#pragma once

#include <signal.h>

namespace quipstow {

// The signals that end the process from outside (a shutdown's SIGTERM, a
// closed terminal's SIGHUP, timeout's, SIGQUIT, SIGXCPU, SIGUSR1, ...), held
// off while a step on a disk file runs that must not be cut in half: a
// record, a block of text, the making of a new file until it has its name.
// The system would cut such a write short at a page once one of them came
// with its default action. One that comes meanwhile takes its effect once the
// last hold ends, and one that comes at any other moment at once: the process
// ends by that signal, as it would have. The break key (SIGINT), which the
// program catches, a signal that the caller ignored and the signals of a
// fault of the program itself are left as they are.
class EndingSignals {
 public:
  // Catches the ending signals that the caller left to their default action.
  static void takeOver();

  // Inline, as a hold comes with every write to a disk file.
  static void hold() { holds_ = holds_ + 1; }
  static void release() {
    holds_ = holds_ - 1;
    if (holds_ == 0 && heldSignal_ != 0) endByHeldSignal();
  }
  static bool held() { return holds_ > 0; }

 private:
  static void onEndingSignal(int signal);
  static void endByHeldSignal();

  // How many holds are open, and the signal that came during them.
  static inline volatile sig_atomic_t holds_ = 0;
  static inline volatile sig_atomic_t heldSignal_ = 0;
};

// Holds the ending signals for as long as it lives.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() { EndingSignals::hold(); }
  ~EndingSignalsHeld() { EndingSignals::release(); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

}  // namespace quipstow
