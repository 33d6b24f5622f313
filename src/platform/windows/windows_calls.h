#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

namespace quipstow {

// Every Windows call that the file services make, as one table of plain
// function pointers. The host's table holds the calls themselves; tests hand
// the file services a copy with some entries replaced, to see what is asked
// of the system or to make a chosen call fail as Windows fails it (FALSE or
// INVALID_HANDLE_VALUE, with the error for GetLastError set).
struct WindowsCalls {
  decltype(&::CreateFileA) createFile;
  decltype(&::ReOpenFile) reOpenFile;
  decltype(&::CloseHandle) closeHandle;
  decltype(&::GetFileType) getFileType;
  decltype(&::GetFileInformationByHandle) getFileInformationByHandle;
  decltype(&::GetFileSizeEx) getFileSizeEx;
  decltype(&::ReadFile) readFile;
  decltype(&::WriteFile) writeFile;
  decltype(&::SetFilePointerEx) setFilePointerEx;
  decltype(&::SetFileInformationByHandle) setFileInformationByHandle;
  decltype(&::FlushFileBuffers) flushFileBuffers;
  decltype(&::LockFileEx) lockFileEx;
  decltype(&::MoveFileExA) moveFileEx;
  decltype(&::DeleteFileA) deleteFile;
  decltype(&::GetFileAttributesA) getFileAttributes;
  decltype(&::GetFullPathNameA) getFullPathName;
  decltype(&::QueryDosDeviceA) queryDosDevice;
  decltype(&::WaitNamedPipeA) waitNamedPipe;
  decltype(&::GetFileSecurityA) getFileSecurity;
  decltype(&::OpenProcessToken) openProcessToken;
  decltype(&::DuplicateToken) duplicateToken;
  decltype(&::AccessCheck) accessCheck;
  // The system's random source, for temporary names.
  decltype(&::BCryptGenRandom) genRandom;
};

// The calls of this host.
const WindowsCalls& hostWindowsCalls();

}  // namespace quipstow
