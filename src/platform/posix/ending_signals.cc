#include "platform/posix/ending_signals.h"

#include <signal.h>

namespace quipstow {
namespace {

// How many holds are open, and the signal that came during them.
volatile sig_atomic_t holds = 0;
volatile sig_atomic_t heldSignal = 0;

// Gives the signal its default action and sends it again, which ends the
// process as soon as the handler that calls this returns, or at once.
void endBy(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // Setting a caught signal's default action and sending it cannot fail.
  static_cast<void>(::sigaction(signal, &action, nullptr));
  static_cast<void>(::raise(signal));
}

void onEndingSignal(int signal) {
  if (holds > 0) {
    heldSignal = signal;
  } else {
    endBy(signal);
  }
}

// The signals whose default action ends the process and that come from
// outside it. Caught, none of them leaves the system a reason to cut a write
// short: each ends the process once no step is held.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Restarted calls: a caught signal never makes a file operation fail.
void catchUnlessIgnored(int signal) {
  struct sigaction current = {};
  if (::sigaction(signal, nullptr, &current) != 0 ||
      current.sa_handler != SIG_DFL) {
    return;
  }
  struct sigaction action = {};
  action.sa_handler = onEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  static_cast<void>(::sigaction(signal, &action, nullptr));
}

}  // namespace

void EndingSignals::takeOver() {
  for (int signal : kEndingSignals) catchUnlessIgnored(signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    catchUnlessIgnored(signal);
  }
#endif
}

void EndingSignals::hold() { holds = holds + 1; }

void EndingSignals::release() {
  holds = holds - 1;
  if (holds == 0 && heldSignal != 0) endBy(heldSignal);
}

bool EndingSignals::held() { return holds > 0; }

}  // namespace quipstow
