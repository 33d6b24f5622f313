// The 64-bit divisions that the compiler calls on its own on a 32-bit
// target, where a hosted build takes them from its compiler's run-time
// library. Bit by bit: the program divides 64-bit numbers only to write
// them in decimal.

#include <cstdint>

namespace {

struct Division {
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 0;
};

Division divide(std::uint64_t dividend, std::uint64_t divisor) {
  Division result;
  for (int bit = 63; bit >= 0; --bit) {
    result.remainder = (result.remainder << 1) | ((dividend >> bit) & 1);
    if (result.remainder >= divisor) {
      result.remainder -= divisor;
      result.quotient |= std::uint64_t{1} << bit;
    }
  }
  return result;
}

}  // namespace

// The names by which the compiler calls these; they are the compiler
// runtime's to name, and this program is where that runtime is.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {

std::uint64_t __udivdi3(std::uint64_t dividend, std::uint64_t divisor) {
  return divide(dividend, divisor).quotient;
}

std::uint64_t __umoddi3(std::uint64_t dividend, std::uint64_t divisor) {
  return divide(dividend, divisor).remainder;
}

}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
