#include "platform/console_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <string_view>
#include <thread>

namespace quipstow {
namespace {

// A console host whose end of the process returns, so that one process can
// count how often a break was acted on: each time, "^C" is written once.
class CountingHost final : public ConsoleHost {
 public:
  int breaksActedOn() const { return echoes_; }

 protected:
  void writeConsole(std::string_view bytes) override {
    if (bytes == "^C") ++echoes_;
  }
  void discardTypedAhead() override {}
  void exitProcess(unsigned) override {}

 private:
  std::atomic<int> echoes_{0};
};

constexpr std::uint64_t kTrials = 2'000'000;
constexpr auto kTrialTimeBound = std::chrono::seconds(10);
// Two free cores make all the trials in a few seconds; one core, where each
// side must sleep for the other to step, shared with two busy loops, makes
// about 80,000, and two cores shared with two busy loops and the whole
// Windows suite under wine between 14,000 and 50,000. Fewer than this mean
// the two sides hardly met.
constexpr std::uint64_t kMeaningfulTrials = 5'000;
// Each side spins for up to this many turns before its step, so that the
// press falls before, inside and after the beginning of the wait.
constexpr unsigned kMaxSpin = 64;
// How long a side looks for the other's step before it sleeps: longer than
// the other side, on a core of its own, takes for its step and for waking
// from a sleep.
constexpr auto kSpinBeforeSleeping = std::chrono::microseconds(20);

void spinFor(unsigned turns) {
  for (std::atomic<unsigned> turn{0}; turn < turns; ++turn) {
  }
}

// A small generator of spin counts; the trials need variety, not quality.
unsigned nextSpin(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return (state >> 16) % kMaxSpin;
}

// How far one side has come, for the other to await. With a core free for
// each side the other side sees each step while it spins, so that the two
// meet as closely as the machine allows; where they share a core, or others
// keep it busy, the awaiting side sleeps until the step wakes it, since the
// step can come only once that side stops.
class Progress {
 public:
  static constexpr std::uint64_t kOver = UINT64_MAX;

  void reach(std::uint64_t step) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      step_ = step;
    }
    reached_.notify_one();
  }

  std::uint64_t awaitAtLeast(std::uint64_t step) {
    auto sleepAt = std::chrono::steady_clock::now() + kSpinBeforeSleeping;
    while (std::chrono::steady_clock::now() < sleepAt) {
      std::uint64_t now = step_;
      if (now >= step) return now;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    reached_.wait(lock, [&] { return step_ >= step; });
    return step_;
  }

 private:
  std::atomic<std::uint64_t> step_{0};
  std::mutex mutex_;
  std::condition_variable reached_;
};

// The handler of the break key on a thread of its own, as Windows runs it:
// for each trial that the program's thread starts, it waits a random while
// and presses the key once.
class PressingHandler {
 public:
  explicit PressingHandler(std::uint32_t seed)
      : thread_([this, seed] { pressEachTrial(seed); }) {}
  ~PressingHandler() {
    started_.reach(Progress::kOver);
    thread_.join();
  }
  PressingHandler(const PressingHandler&) = delete;
  PressingHandler& operator=(const PressingHandler&) = delete;

  void start(std::uint64_t trial) { started_.reach(trial); }
  void awaitPress(std::uint64_t trial) { pressed_.awaitAtLeast(trial); }

 private:
  void pressEachTrial(std::uint32_t state) {
    for (std::uint64_t trial = 1;; ++trial) {
      if (started_.awaitAtLeast(trial) == Progress::kOver) return;
      spinFor(nextSpin(state));
      ConsoleHost::breakKeyPressed();
      pressed_.reach(trial);
    }
  }

  Progress started_;
  Progress pressed_;
  std::thread thread_;  // last, so that it starts once the rest is made
};

// The handler of the break key on a thread of its own, as Windows runs it,
// presses the key as a wait begins on the program's thread. The wait lasts
// until the press is over, so every press must be acted on by the end of its
// trial, and only once.
TEST(ConsoleHostTest, ABreakPressedAsAWaitBeginsIsActedOnOnce) {
  CountingHost host;
  PressingHandler handler(7);

  auto deadline = std::chrono::steady_clock::now() + kTrialTimeBound;
  std::uint32_t state = 11;
  std::uint64_t trials = 0;
  std::uint64_t lost = 0;
  std::uint64_t repeated = 0;
  while (trials < kTrials && std::chrono::steady_clock::now() < deadline) {
    ++trials;
    int before = host.breaksActedOn();
    handler.start(trials);
    spinFor(nextSpin(state));
    {
      BreakableWait wait;
      handler.awaitPress(trials);
    }
    int actedOn = host.breaksActedOn() - before;
    if (actedOn == 0) {
      ++lost;
      BreakableWait takesTheLeftRequest;
    }
    if (actedOn > 1) ++repeated;
  }
  std::cout << "[ trials   ] " << trials << " presses as a wait begins\n";
  EXPECT_EQ(lost, 0u) << "of " << trials;
  EXPECT_EQ(repeated, 0u) << "of " << trials;
  EXPECT_GE(trials, kMeaningfulTrials) << "too few trials to mean anything";
}

// A console host that tells which thread wrote "^C", and whether the
// program's thread waited for the end that the handler took over, which a
// real host never comes back from.
class TwoThreadHost final : public ConsoleHost {
 public:
  explicit TwoThreadHost(std::thread::id program) : program_(program) {}
  int handlerEnds() { return handlerEnds_.exchange(0); }
  int programEnds() { return programEnds_.exchange(0); }
  bool waitedForTheHandler() { return waited_.exchange(false); }

 protected:
  void writeConsole(std::string_view bytes) override {
    if (bytes != "^C") return;
    ++(std::this_thread::get_id() == program_ ? programEnds_ : handlerEnds_);
  }
  void discardTypedAhead() override {}
  void exitProcess(unsigned) override {}
  void awaitEndByHandler() override { waited_ = true; }

 private:
  std::thread::id program_;
  std::atomic<int> handlerEnds_{0};
  std::atomic<int> programEnds_{0};
  std::atomic<bool> waited_{false};
};

// The handler on a thread of its own presses the key while the program's
// thread begins a wait, waits a little and goes on. Once the handler has
// ended the run during the wait, the program's thread must go no further
// than the wait's end, where it waits for the handler's end: one way of
// ending wins, never "^C" and then a line or a status of the program's own.
// A press that came outside the wait is left for the program to act on.
TEST(ConsoleHostTest, OnceTheHandlerEndsAWaitTheProgramGoesNoFurther) {
  constexpr std::uint64_t kEndingTrials = 1'000'000;
  TwoThreadHost host(std::this_thread::get_id());
  PressingHandler handler(5);

  auto deadline = std::chrono::steady_clock::now() + kTrialTimeBound;
  std::uint32_t state = 3;
  std::uint64_t trials = 0;
  std::uint64_t bothEnded = 0;
  std::uint64_t waitedInVain = 0;
  std::uint64_t endedByHandler = 0;
  std::uint64_t notOnce = 0;
  while (trials < kEndingTrials &&
         std::chrono::steady_clock::now() < deadline) {
    ++trials;
    handler.start(trials);
    spinFor(nextSpin(state));
    {
      BreakableWait wait;
      spinFor(nextSpin(state));
    }
    bool waited = host.waitedForTheHandler();
    handler.awaitPress(trials);
    int byHandler = host.handlerEnds();
    // As its wait began, the program may have ended the run itself.
    int byProgram = host.programEnds();
    if (byHandler == 0 && byProgram == 0) {
      BreakableWait takesTheLeftRequest;
      byProgram = host.programEnds();
    } else if (byHandler > 0 && !waited) {
      ++bothEnded;
    }
    if (waited && byHandler == 0 && byProgram == 0) ++waitedInVain;
    if (byHandler + byProgram != 1) ++notOnce;
    endedByHandler += byHandler > 0 ? 1 : 0;
  }
  std::cout << "[ trials   ] " << trials << " presses about a wait, "
            << endedByHandler << " ended by the handler during it\n";
  EXPECT_EQ(bothEnded, 0u) << "of " << trials;
  EXPECT_EQ(waitedInVain, 0u) << "of " << trials;
  EXPECT_EQ(notOnce, 0u) << "of " << trials;
  EXPECT_GE(trials, kMeaningfulTrials) << "too few trials to mean anything";
}

}  // namespace
}  // namespace quipstow
