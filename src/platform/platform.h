#pragma once

#include "platform/file_system.h"
#include "platform/host.h"
#include "platform/pending_io_error.h"

namespace quipstow {

// What a run needs of the operating system, and the pending I/O error that
// every file operation of the run shares.
struct Platform {
  FileSystem& fileSystem;
  Host& host;
  PendingIoError pendingIoError{};
};

}  // namespace quipstow
