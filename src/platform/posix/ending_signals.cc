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

// Catches the signal, in one call that gives the action it had; where the
// caller had given it one (an ignored SIGHUP, as nohup leaves it), that
// action goes back. Restarted calls: a caught signal never makes a file
// operation fail.
void catchUnlessIgnored(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction previous = {};
  if (::sigaction(signal, &action, &previous) == 0 &&
      previous.sa_handler != SIG_DFL) {
    static_cast<void>(::sigaction(signal, &previous, nullptr));
  }
}

template <typename Each>
void forEachEndingSignal(Each each) {
  for (int signal : kEndingSignals) each(signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
#endif
}

}  // namespace

// The signals are blocked while they are taken over, so that one that comes
// between the catch and the putting back of an action of the caller's waits,
// and then goes to that action: an ignored one is discarded as its action
// goes back.
void EndingSignals::takeOver() {
  sigset_t ending;
  sigemptyset(&ending);
  forEachEndingSignal([&](int signal) { sigaddset(&ending, signal); });
  sigset_t callers;
  // Setting a valid signal's mask cannot fail.
  static_cast<void>(::sigprocmask(SIG_BLOCK, &ending, &callers));
  forEachEndingSignal(
      [](int signal) { catchUnlessIgnored(signal, onEndingSignal); });
  static_cast<void>(::sigprocmask(SIG_SETMASK, &callers, nullptr));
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
