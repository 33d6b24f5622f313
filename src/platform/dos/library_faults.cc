// What the library's headers call on a fault that the program never makes,
// such as a string_view::substr past the end, and abort(), which follows an
// end of the process that returned: where a hosted build throws or raises
// a signal, this one ends the process with the status of an abort, with
// the system's state put back.

#include "platform/dos/dos_process.h"

namespace {

constexpr std::uint8_t kAbortStatus = 3;

}  // namespace

extern "C" void abort() { quipstow::dos::endProcess(kAbortStatus); }

namespace std {

void __throw_out_of_range_fmt(const char*, ...) {
  quipstow::dos::endProcess(kAbortStatus);
}

}  // namespace std
