#pragma once

#include <cstddef>

#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_process.h"

namespace quipstow {

// Every DOS service that the file services use, one row each: its entry's
// name, which is the name of the service's function in dos_calls.h (the
// device error that the critical-error handler recorded in dos_process.h).
// Every table of calls (the program's, the tests' kinds of call and their
// fake of DOS) is made from these rows, so a service added here is in all.
#define QUIPSTOW_DOS_CALLS(X) \
  X(openFile)                 \
  X(createNewFile)            \
  X(closeFile)                \
  X(commitFile)               \
  X(readFile)                 \
  X(writeFile)                \
  X(seekFile)                 \
  X(deviceInformation)        \
  X(fileAttributes)           \
  X(renameFile)               \
  X(deleteFile)               \
  X(canonicalName)            \
  X(timeOfDay)                \
  X(lastDeviceError)

// A declarator's parts, an enumerator and a count's terms take no
// parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)

// The DOS services as one table of plain function pointers. The program's
// table holds the services themselves; tests hand the file services a
// table of their own, a DOS held in memory, to run them on any host.
struct DosCalls {
#define QUIPSTOW_DOS_CALL_ENTRY(member) decltype(&dos::member) member;
  QUIPSTOW_DOS_CALLS(QUIPSTOW_DOS_CALL_ENTRY)
#undef QUIPSTOW_DOS_CALL_ENTRY
};

// The kinds of DOS call, one for each row, named as its entry is.
enum class DosCall {
#define QUIPSTOW_DOS_CALL_KIND(member) member,
  QUIPSTOW_DOS_CALLS(QUIPSTOW_DOS_CALL_KIND)
#undef QUIPSTOW_DOS_CALL_KIND
};

inline constexpr std::size_t kDosCallKinds = 0
#define QUIPSTOW_DOS_CALL_COUNT(member) +1
    QUIPSTOW_DOS_CALLS(QUIPSTOW_DOS_CALL_COUNT)
#undef QUIPSTOW_DOS_CALL_COUNT
    ;
// NOLINTEND(bugprone-macro-parentheses)

// The table holds the listed services and nothing else: an entry added by
// hand would escape every test that fails or watches the calls.
static_assert(sizeof(DosCalls) == kDosCallKinds * sizeof(void (*)()));

#ifdef QUIPSTOW_DOS
// The services of DOS itself, for the DOS program alone; known when the
// program is compiled, so that its calls through the table are direct.
// A designator takes no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
inline constexpr DosCalls kDosServices = {
#define QUIPSTOW_DOS_SERVICE(member) .member = dos::member,
    QUIPSTOW_DOS_CALLS(QUIPSTOW_DOS_SERVICE)
#undef QUIPSTOW_DOS_SERVICE
};
// NOLINTEND(bugprone-macro-parentheses)
#endif

}  // namespace quipstow
