// Included ahead of every source of the program when it is built without
// the Linux-only services (QUIPSTOW_LINUX_CALLS=OFF), to prove that the
// build needs only POSIX.1-2008 and flock, as macOS and the BSDs have them.
// g++ and clang++ define _GNU_SOURCE for C++, so the C library declares its
// Linux extensions all the same; poisoned, any use of them is an error. The
// headers that declare them are read first, so that their declarations are
// not the uses that fail.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<sys/random.h>)
#include <sys/random.h>
#endif
#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif
#if __has_include(<sys/sendfile.h>)
#include <sys/sendfile.h>
#endif

// Calls.
#pragma GCC poison renameat2 getrandom pipe2 dup3 syncfs copy_file_range
#pragma GCC poison fallocate statx memfd_create sendfile

// Flags of calls. They are macros, which must go before they are poisoned.
#undef RENAME_NOREPLACE
#undef RENAME_EXCHANGE
#undef RENAME_WHITEOUT
#undef O_TMPFILE
#undef O_PATH
#undef AT_EMPTY_PATH
#undef F_OFD_GETLK
#undef F_OFD_SETLK
#undef F_OFD_SETLKW
#undef GRND_NONBLOCK
#undef GRND_RANDOM
#pragma GCC poison RENAME_NOREPLACE RENAME_EXCHANGE RENAME_WHITEOUT
#pragma GCC poison O_TMPFILE O_PATH AT_EMPTY_PATH
#pragma GCC poison F_OFD_GETLK F_OFD_SETLK F_OFD_SETLKW
#pragma GCC poison GRND_NONBLOCK GRND_RANDOM
