#pragma once

// The file services of the system the tests run on, for tests that need real
// files but nothing of one platform.
#ifdef _WIN32
#include "platform/windows/windows_file_system.h"
#else
#include "platform/posix/posix_file_system.h"
#endif

namespace quipstow::testing {

#ifdef _WIN32
using NativeFileSystem = WindowsFileSystem;
#else
using NativeFileSystem = PosixFileSystem;
#endif

}  // namespace quipstow::testing
