// abort(), which the program calls after an end of the process that
// returned, where none returns: where a hosted build raises a signal, this
// one ends the process with the status of an abort, with the system's state
// put back.

#include "platform/dos/dos_process.h"

namespace {

constexpr std::uint8_t kAbortStatus = 3;

}  // namespace

extern "C" void abort() { quipstow::dos::endProcess(kAbortStatus); }
