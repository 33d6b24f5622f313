// What a call of a pure virtual function comes to: only a call through an
// interface from its own constructor could make one, which is a fault of
// the program. The program's own, so that the C++ runtime's, which writes
// a message through the C++ library first, stays out of it.

#include <cstdlib>

// The name is the one that the compiler's code calls.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" [[noreturn]] void __cxa_pure_virtual() { std::abort(); }
