/*
 * Turns the errno of a failed call into the program's error code by one stateless switch;
 * `directoryExists` matters only for ENOENT and `direction` only for EIO.
 */
#include "platform/posix/errno_code.h"

#include <cerrno>

namespace quipstow {

IoCode ioCodeFromErrno(int error, IoDirection direction, bool directoryExists) {
  switch (error) {
    case ENOENT:
      return directoryExists ? io_code::kFileNotFound : io_code::kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return io_code::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return io_code::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    // Callers that must tell a taken name apart test for EEXIST before they come here.
    case EEXIST:
      return io_code::kAccessDenied;
    // A full disk gives 101, as a write that returns 0 does in writeWhole.
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return io_code::kShortWrite;
    case EROFS:
      return io_code::kWriteProtected;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM  // Linux's own: a drive without its medium
    case ENOMEDIUM:
#endif
      return io_code::kDriveNotReady;
    case EIO:
      switch (direction) {
        case IoDirection::kWrite:
          return io_code::kWriteFault;
        case IoDirection::kRead:
          return io_code::kReadFault;
        default:
          return io_code::kGeneralFailure;
      }
    // Even an `error` of 0 gives 162, so call this only after a failure.
    default:
      return io_code::kGeneralFailure;
  }
}

}  // namespace quipstow
