#include "platform/posix/ending_signals.h"

#include <signal.h>

namespace quipstow {
namespace {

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
void catchUnlessIgnored(int signal, void (*handler)(int)) {
  struct sigaction current = {};
  if (::sigaction(signal, nullptr, &current) != 0 ||
      current.sa_handler != SIG_DFL) {
    return;
  }
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  static_cast<void>(::sigaction(signal, &action, nullptr));
}

}  // namespace

void EndingSignals::takeOver() {
  for (int signal : kEndingSignals) catchUnlessIgnored(signal, onEndingSignal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    catchUnlessIgnored(signal, onEndingSignal);
  }
#endif
}

void EndingSignals::onEndingSignal(int signal) {
  if (holds_ > 0) {
    heldSignal_ = signal;
  } else {
    endBy(signal);
  }
}

void EndingSignals::endByHeldSignal() { endBy(heldSignal_); }

}  // namespace quipstow
