#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace quipstow {

// The build asks for 64-bit offsets and times on every host, so that stat,
// the directory read and the offsets of a text past 4 GiB or a file dated
// past 2038 work on a 32-bit host as on a 64-bit one.
static_assert(sizeof(off_t) == 8 && sizeof(time_t) == 8,
              "off_t and time_t of 64 bits: build with _FILE_OFFSET_BITS=64 "
              "and _TIME_BITS=64");

// Every system call that the POSIX file services make, one row each: its
// entry's name, its result, its parameters and the host's function. Every
// table of calls (this one, the tests' kinds of call and their interposers)
// is made from this list, so a call added here is in all of them.
//
// open takes the mode always; openUnnamed is an unnamed file in a directory,
// open for reading and writing (Linux's O_TMPFILE); fcntl takes an int
// argument (F_GETFD, F_GETFL, F_DUPFD_CLOEXEC); linkUnnamed gives an
// unnamed file a name, through /proc, unless the name is taken (EEXIST);
// renameWithoutReplacing fails with EEXIST rather than replace a file
// (Linux's renameat2 with RENAME_NOREPLACE). The three Linux services fail
// with ENOSYS where the build leaves them out. fillRandom fills the bytes
// from the system's random source (Linux's getrandom, arc4random_buf where
// the build has it) and fails with ENOSYS where the system has none.
#define QUIPSTOW_SYSTEM_CALLS(X)                                               \
  X(open, int, (const char* path, int flags, mode_t mode), openFile)           \
  X(openUnnamed, int, (const char* directory, mode_t mode), openUnnamed)       \
  X(close, int, (int descriptor), ::close)                                     \
  X(read, ssize_t, (int descriptor, void* bytes, size_t count), ::read)        \
  X(write, ssize_t, (int descriptor, const void* bytes, size_t count),         \
    ::write)                                                                   \
  X(pread, ssize_t, (int descriptor, void* bytes, size_t count, off_t offset), \
    ::pread)                                                                   \
  X(pwrite, ssize_t,                                                           \
    (int descriptor, const void* bytes, size_t count, off_t offset), ::pwrite) \
  X(lseek, off_t, (int descriptor, off_t offset, int whence), ::lseek)         \
  X(ftruncate, int, (int descriptor, off_t length), ::ftruncate)               \
  X(fsync, int, (int descriptor), ::fsync)                                     \
  X(fstat, int, (int descriptor, struct stat* info), ::fstat)                  \
  X(stat, int, (const char* path, struct stat* info), ::stat)                  \
  X(lstat, int, (const char* path, struct stat* info), ::lstat)                \
  X(faccessat, int, (int directory, const char* path, int mode, int flags),    \
    ::faccessat)                                                               \
  X(fchmod, int, (int descriptor, mode_t mode), ::fchmod)                      \
  X(flock, int, (int descriptor, int operation), ::flock)                      \
  X(fcntl, int, (int descriptor, int command, int argument), controlFile)      \
  X(isatty, int, (int descriptor), ::isatty)                                   \
  X(link, int, (const char* from, const char* to), ::link)                     \
  X(linkUnnamed, int, (int descriptor, const char* to), linkUnnamed)           \
  X(renameWithoutReplacing, int, (const char* from, const char* to),           \
    renameWithoutReplacing)                                                    \
  X(rename, int, (const char* from, const char* to), ::rename)                 \
  X(unlink, int, (const char* path), ::unlink)                                 \
  X(fillRandom, int, (void* bytes, size_t count), fillRandom)                  \
  X(opendir, DIR*, (const char* path), ::opendir)                              \
  X(readdir, dirent*, (DIR * directory), ::readdir)                            \
  X(closedir, int, (DIR * directory), ::closedir)

// The calls as one table of plain function pointers. The host's table holds
// the calls themselves; tests hand the file services a copy with some
// entries replaced, to make a chosen call fail as a real file system fails
// it. Each entry fails as its call does: -1 (or a null pointer) with errno
// set.
struct SystemCalls {
// A declarator's parts take no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QUIPSTOW_SYSTEM_CALL_ENTRY(name, Result, parameters, host) \
  Result(*name) parameters;
  QUIPSTOW_SYSTEM_CALLS(QUIPSTOW_SYSTEM_CALL_ENTRY)
#undef QUIPSTOW_SYSTEM_CALL_ENTRY
  // NOLINTEND(bugprone-macro-parentheses)
};

// The calls of this host.
const SystemCalls& hostSystemCalls();

}  // namespace quipstow
