#pragma once

#include <atomic>

namespace quipstow {

// A value shared with the break key's handler. On DOS the handler runs on
// the program's own thread, inside a DOS call that the program made, so a
// plain value that the compiler reads and writes anew each time serves; the
// 386 has no instruction for an atomic exchange but XCHG, and none at all
// for a compare-and-exchange, which clang emits for atomics all the same.
template <typename T>
class PlainShared {
 public:
  constexpr explicit PlainShared(T value) : value_(value) {}
  PlainShared(const PlainShared&) = delete;
  PlainShared& operator=(const PlainShared&) = delete;

  T load() const { return value_; }
  operator T() const { return value_; }  // NOLINT: as std::atomic reads
  PlainShared& operator=(T value) {
    value_ = value;
    return *this;
  }
  T exchange(T value) {
    T old = value_;
    value_ = value;
    return old;
  }
  bool compare_exchange_strong(T& expected, T desired) {
    if (value_ != expected) {
      expected = value_;
      return false;
    }
    value_ = desired;
    return true;
  }

 private:
  volatile T value_;
};

// Anywhere else the handler is a signal handler or a thread of its own, so
// atomics that need no lock, in their default order. An int and a pointer
// are such on every target, on ARMv5 only at run time (through the kernel's
// helpers); a one-byte exchange needs libatomic on riscv64.
#ifdef QUIPSTOW_DOS
template <typename T>
using SignalShared = PlainShared<T>;
#else
template <typename T>
using SignalShared = std::atomic<T>;
static_assert(ATOMIC_INT_LOCK_FREE != 0 && ATOMIC_POINTER_LOCK_FREE != 0);
#endif

// A flag of the break key: an int, for the reason above.
using BreakFlag = SignalShared<int>;

}  // namespace quipstow
