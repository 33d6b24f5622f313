/*
 * Checks ioCodeFromErrno against a table: each row gives an errno, the direction of the failed
 * call and whether the directory exists, with the code expected for them. The errno is passed as
 * an argument, so no system call has to fail.
 */
#include "platform/posix/errno_code.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quipstow {
namespace {

TEST(IoCodeFromErrnoTest, MapsEveryErrnoOntoTheProgramsNumbering) {
  struct Case {
    int error;
    IoDirection direction;
    bool directoryExists;
    IoCode code;
  };
  constexpr IoDirection kOpen = IoDirection::kOpen;
  // Two errnos need more than their own value: ENOENT gives 2 where the directory exists and 3
  // where it doesn't, and EIO gives 160 on a write, 161 on a read and 162 otherwise.
  const Case cases[] = {
      {ENOENT, kOpen, true, 2},
      {ENOENT, kOpen, false, 3},
      {ENOTDIR, kOpen, true, 3},
      {ENAMETOOLONG, kOpen, true, 3},
      {ELOOP, kOpen, true, 3},
      {EMFILE, kOpen, true, 4},
      {ENFILE, kOpen, true, 4},
      {EACCES, kOpen, true, 5},
      {EPERM, kOpen, true, 5},
      {EISDIR, kOpen, true, 5},
      {ETXTBSY, kOpen, true, 5},
      {EEXIST, kOpen, true, 5},
      {ENOSPC, IoDirection::kWrite, true, 101},
      {EFBIG, IoDirection::kWrite, true, 101},
      {EDQUOT, IoDirection::kWrite, true, 101},
      {EROFS, kOpen, true, 150},
      {ENXIO, kOpen, true, 152},
      {ENODEV, kOpen, true, 152},
#ifdef ENOMEDIUM
      {ENOMEDIUM, kOpen, true, 152},
#endif
      {EIO, IoDirection::kWrite, true, 160},
      {EIO, IoDirection::kRead, true, 161},
      {EIO, kOpen, true, 162},
      {EIO, IoDirection::kOther, true, 162},
      {EINVAL, kOpen, true, 162},
      {EBADF, IoDirection::kRead, true, 162},
      {ESPIPE, IoDirection::kOther, true, 162},
  };
  for (const Case& c : cases) {
    // A mismatch doesn't stop the loop, so one run reports every wrong row.
    EXPECT_EQ(ioCodeFromErrno(c.error, c.direction, c.directoryExists), c.code)
        << "errno " << c.error << " direction "
        << static_cast<int>(c.direction);
  }
}

}  // namespace
}  // namespace quipstow
