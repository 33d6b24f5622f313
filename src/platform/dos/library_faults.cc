// What the library's headers call on a fault that the program never makes,
// such as a string_view::substr past the end: where a hosted build throws
// and ends the process, this one ends it with the status of an abort, with
// the system's state put back.

#include "platform/dos/dos_process.h"

namespace {

constexpr std::uint8_t kAbortStatus = 3;

}  // namespace

namespace std {

void __throw_out_of_range_fmt(const char*, ...) {
  quipstow::dos::endProcess(kAbortStatus);
}

}  // namespace std
