#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstddef>

namespace quipstow {

// STATUS_UNSUCCESSFUL, how the random source reports a failure.
inline constexpr NTSTATUS kRandomSourceFailed =
    static_cast<NTSTATUS>(0xC0000001);

// Every Windows call that the file services make, one row each: its entry's
// name, the function itself, and the value by which it reports a failure
// (with the error for GetLastError, but for BCryptGenRandom's status). Every
// table of calls (this one, the host's, the tests' kinds of call and their
// interposers) is made from these rows, so a call added here is in all.
#define QUIPSTOW_WINDOWS_CALLS(X)                                   \
  X(createFile, CreateFileA, INVALID_HANDLE_VALUE)                  \
  X(createFileWide, CreateFileW, INVALID_HANDLE_VALUE)              \
  X(reOpenFile, ReOpenFile, INVALID_HANDLE_VALUE)                   \
  X(closeHandle, CloseHandle, FALSE)                                \
  X(getFileType, GetFileType, FILE_TYPE_UNKNOWN)                    \
  X(getFileInformationByHandle, GetFileInformationByHandle, FALSE)  \
  X(getFileSizeEx, GetFileSizeEx, FALSE)                            \
  X(readFile, ReadFile, FALSE)                                      \
  X(writeFile, WriteFile, FALSE)                                    \
  X(setFilePointerEx, SetFilePointerEx, FALSE)                      \
  X(setFileInformationByHandle, SetFileInformationByHandle, FALSE)  \
  X(flushFileBuffers, FlushFileBuffers, FALSE)                      \
  X(lockFileEx, LockFileEx, FALSE)                                  \
  X(moveFileEx, MoveFileExW, FALSE)                                 \
  X(deleteFile, DeleteFileW, FALSE)                                 \
  X(getFileAttributes, GetFileAttributesA, INVALID_FILE_ATTRIBUTES) \
  X(getFullPathName, GetFullPathNameA, 0)                           \
  X(getFullPathNameWide, GetFullPathNameW, 0)                       \
  X(queryDosDevice, QueryDosDeviceA, 0)                             \
  X(waitNamedPipe, WaitNamedPipeA, FALSE)                           \
  X(getFileSecurity, GetFileSecurityA, FALSE)                       \
  X(openProcessToken, OpenProcessToken, FALSE)                      \
  X(duplicateToken, DuplicateToken, FALSE)                          \
  X(accessCheck, AccessCheck, FALSE)                                \
  X(genRandom, BCryptGenRandom, kRandomSourceFailed)

// The Windows calls as one table of plain function pointers. The host's
// table holds the calls themselves; tests hand the file services a copy
// with some entries replaced, to see what is asked of the system or to make
// a chosen call fail as Windows fails it.
// A declarator's parts, an enumerator and a count's terms take no
// parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
struct WindowsCalls {
#define QUIPSTOW_WINDOWS_CALL_ENTRY(member, function, failure) \
  decltype(&::function) member;
  QUIPSTOW_WINDOWS_CALLS(QUIPSTOW_WINDOWS_CALL_ENTRY)
#undef QUIPSTOW_WINDOWS_CALL_ENTRY
};

// The kinds of Windows call, one for each row, named as its entry is.
enum class WindowsCall {
#define QUIPSTOW_WINDOWS_CALL_KIND(member, function, failure) member,
  QUIPSTOW_WINDOWS_CALLS(QUIPSTOW_WINDOWS_CALL_KIND)
#undef QUIPSTOW_WINDOWS_CALL_KIND
};

inline constexpr std::size_t kWindowsCallKinds = 0
#define QUIPSTOW_WINDOWS_CALL_COUNT(member, function, failure) +1
    QUIPSTOW_WINDOWS_CALLS(QUIPSTOW_WINDOWS_CALL_COUNT)
#undef QUIPSTOW_WINDOWS_CALL_COUNT
    ;
// NOLINTEND(bugprone-macro-parentheses)

// The table holds the listed calls and nothing else: an entry added by hand
// would escape every test that fails or watches the calls.
static_assert(sizeof(WindowsCalls) == kWindowsCallKinds * sizeof(void (*)()));

// The calls of this host.
const WindowsCalls& hostWindowsCalls();

}  // namespace quipstow
