#include "platform/console_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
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
// Each side spins for up to this many turns before its step, so that the
// press falls before, inside and after the beginning of the wait.
constexpr unsigned kMaxSpin = 64;

void spinFor(unsigned turns) {
  for (std::atomic<unsigned> turn{0}; turn < turns; ++turn) {
  }
}

// A small generator of spin counts; the trials need variety, not quality.
unsigned nextSpin(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return (state >> 16) % kMaxSpin;
}

// The handler of the break key on a thread of its own, as Windows runs it,
// presses the key as a wait begins on the program's thread. The wait lasts
// until the press is over, so every press must be acted on by the end of its
// trial, and only once.
TEST(ConsoleHostTest, ABreakPressedAsAWaitBeginsIsActedOnOnce) {
  CountingHost host;
  std::atomic<std::uint64_t> started{0};
  std::atomic<std::uint64_t> pressed{0};
  std::atomic<bool> over{false};
  std::thread handler([&] {
    std::uint32_t state = 7;
    for (std::uint64_t trial = 1;; ++trial) {
      while (started < trial) {
        if (over) return;
      }
      spinFor(nextSpin(state));
      ConsoleHost::breakKeyPressed();
      pressed = trial;
    }
  });

  auto deadline = std::chrono::steady_clock::now() + kTrialTimeBound;
  std::uint32_t state = 11;
  std::uint64_t trials = 0;
  std::uint64_t lost = 0;
  std::uint64_t repeated = 0;
  while (trials < kTrials &&
         (trials % 1024 != 0 || std::chrono::steady_clock::now() < deadline)) {
    ++trials;
    int before = host.breaksActedOn();
    started = trials;
    spinFor(nextSpin(state));
    {
      BreakableWait wait;
      while (pressed < trials) {
      }
    }
    int actedOn = host.breaksActedOn() - before;
    if (actedOn == 0) {
      ++lost;
      BreakableWait takesTheLeftRequest;
    }
    if (actedOn > 1) ++repeated;
  }
  over = true;
  handler.join();
  std::cout << "[ trials   ] " << trials << " presses as a wait begins\n";
  EXPECT_EQ(lost, 0u) << "of " << trials;
  EXPECT_EQ(repeated, 0u) << "of " << trials;
  EXPECT_GE(trials, kTrials / 10) << "too few trials to mean anything";
}

}  // namespace
}  // namespace quipstow
