#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace quipstow {

// Every system call that the POSIX file services make, as one table of
// plain function pointers. The host's table holds the calls themselves;
// tests hand the file services a copy with some entries replaced, to make a
// chosen call fail as a real file system fails it. Each entry fails as its
// call does: -1 (or a null pointer) with errno set.
struct SystemCalls {
  // open(2), taking the mode always.
  int (*open)(const char* path, int flags, mode_t mode);
  // An unnamed file in a directory, open for reading and writing (Linux's
  // O_TMPFILE); fails with ENOSYS where the build leaves it out.
  int (*openUnnamed)(const char* directory, mode_t mode);
  int (*close)(int descriptor);
  ssize_t (*read)(int descriptor, void* bytes, size_t count);
  ssize_t (*write)(int descriptor, const void* bytes, size_t count);
  ssize_t (*pread)(int descriptor, void* bytes, size_t count, off_t offset);
  ssize_t (*pwrite)(int descriptor, const void* bytes, size_t count,
                    off_t offset);
  int (*ftruncate)(int descriptor, off_t length);
  int (*fsync)(int descriptor);
  int (*fstat)(int descriptor, struct stat* info);
  int (*stat)(const char* path, struct stat* info);
  int (*lstat)(const char* path, struct stat* info);
  int (*faccessat)(int directory, const char* path, int mode, int flags);
  int (*fchmod)(int descriptor, mode_t mode);
  int (*flock)(int descriptor, int operation);
  // fcntl(2) with an int argument (F_GETFD, F_GETFL, F_SETFL,
  // F_DUPFD_CLOEXEC).
  int (*fcntl)(int descriptor, int command, int argument);
  int (*isatty)(int descriptor);
  int (*link)(const char* from, const char* to);
  // Gives an unnamed file a name, through /proc, unless the name is taken
  // (EEXIST); fails with ENOSYS where the build leaves it out.
  int (*linkUnnamed)(int descriptor, const char* to);
  // A rename that fails with EEXIST rather than replace a file (Linux's
  // renameat2 with RENAME_NOREPLACE); ENOSYS where the build leaves it out.
  int (*renameWithoutReplacing)(const char* from, const char* to);
  int (*unlink)(const char* path);
  // Fills the bytes from the system's random source (Linux's getrandom,
  // arc4random_buf where the build has it); fails with ENOSYS where the
  // system has none.
  int (*fillRandom)(void* bytes, size_t count);
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* directory);
  int (*closedir)(DIR* directory);
};

// The calls of this host.
const SystemCalls& hostSystemCalls();

}  // namespace quipstow
