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

// Every Windows call that the file services make, one row each: its kind,
// its entry in WindowsCalls, the function itself, and the value by which it
// reports a failure (the error is then GetLastError's). The table, the
// host's calls and the tests' interposers are all made from these rows.
#define QUIPSTOW_WINDOWS_CALLS(X)                                 \
  X(kCreateFile, createFile, CreateFileA, INVALID_HANDLE_VALUE)   \
  X(kReOpenFile, reOpenFile, ReOpenFile, INVALID_HANDLE_VALUE)    \
  X(kCloseHandle, closeHandle, CloseHandle, FALSE)                \
  X(kGetFileType, getFileType, GetFileType, FILE_TYPE_UNKNOWN)    \
  X(kGetFileInformationByHandle, getFileInformationByHandle,      \
    GetFileInformationByHandle, FALSE)                            \
  X(kGetFileSizeEx, getFileSizeEx, GetFileSizeEx, FALSE)          \
  X(kReadFile, readFile, ReadFile, FALSE)                         \
  X(kWriteFile, writeFile, WriteFile, FALSE)                      \
  X(kSetFilePointerEx, setFilePointerEx, SetFilePointerEx, FALSE) \
  X(kSetFileInformationByHandle, setFileInformationByHandle,      \
    SetFileInformationByHandle, FALSE)                            \
  X(kFlushFileBuffers, flushFileBuffers, FlushFileBuffers, FALSE) \
  X(kLockFileEx, lockFileEx, LockFileEx, FALSE)                   \
  X(kMoveFileEx, moveFileEx, MoveFileExA, FALSE)                  \
  X(kDeleteFile, deleteFile, DeleteFileA, FALSE)                  \
  X(kGetFileAttributes, getFileAttributes, GetFileAttributesA,    \
    INVALID_FILE_ATTRIBUTES)                                      \
  X(kGetFullPathName, getFullPathName, GetFullPathNameA, 0)       \
  X(kQueryDosDevice, queryDosDevice, QueryDosDeviceA, 0)          \
  X(kWaitNamedPipe, waitNamedPipe, WaitNamedPipeA, FALSE)         \
  X(kGetFileSecurity, getFileSecurity, GetFileSecurityA, FALSE)   \
  X(kOpenProcessToken, openProcessToken, OpenProcessToken, FALSE) \
  X(kDuplicateToken, duplicateToken, DuplicateToken, FALSE)       \
  X(kAccessCheck, accessCheck, AccessCheck, FALSE)                \
  X(kGenRandom, genRandom, BCryptGenRandom, kRandomSourceFailed)

// The Windows calls as one table of plain function pointers. The host's
// table holds the calls themselves; tests hand the file services a copy
// with some entries replaced, to see what is asked of the system or to make
// a chosen call fail as Windows fails it.
struct WindowsCalls {
#define QUIPSTOW_WINDOWS_CALL_ENTRY(kind, member, function, failure) \
  decltype(&::function) member;
  QUIPSTOW_WINDOWS_CALLS(QUIPSTOW_WINDOWS_CALL_ENTRY)
#undef QUIPSTOW_WINDOWS_CALL_ENTRY
};

// The kinds of Windows call, one for each row.
enum class WindowsCall {
#define QUIPSTOW_WINDOWS_CALL_KIND(kind, member, function, failure) kind,
  QUIPSTOW_WINDOWS_CALLS(QUIPSTOW_WINDOWS_CALL_KIND)
#undef QUIPSTOW_WINDOWS_CALL_KIND
};

inline constexpr std::size_t kWindowsCallKinds = 0
#define QUIPSTOW_WINDOWS_CALL_COUNT(kind, member, function, failure) +1
    QUIPSTOW_WINDOWS_CALLS(QUIPSTOW_WINDOWS_CALL_COUNT)
#undef QUIPSTOW_WINDOWS_CALL_COUNT
    ;

// An entry added to WindowsCalls by hand, outside the rows, would escape
// every test that fails or watches the calls.
static_assert(sizeof(WindowsCalls) == kWindowsCallKinds * sizeof(void*),
              "every entry of WindowsCalls is a row of QUIPSTOW_WINDOWS_CALLS");

// The calls of this host.
const WindowsCalls& hostWindowsCalls();

}  // namespace quipstow
