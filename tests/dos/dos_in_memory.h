#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_file_calls.h"
#include "support/call_fault_plan.h"

namespace quipstow::testing {

// How a DOS call fails: with DOS's extended error, and for error 83 (the
// critical-error handler answered Fail) the device-error number that the
// handler was given.
struct DosError {
  std::uint16_t extended = 0;
  std::uint8_t device = 0;
};

// The extended errors and device-error numbers that the tests give.
inline constexpr std::uint16_t kDosAccessDenied = 5;
inline constexpr std::uint16_t kDosGeneralFailure = 31;
inline constexpr std::uint16_t kDosFailedOnCriticalError = 83;
inline constexpr std::uint8_t kDosWriteProtected = 0;
inline constexpr std::uint8_t kDosWriteFault = 10;
inline constexpr std::uint8_t kDosReadFault = 11;

// A device failure as DOS reports it once the critical-error handler said
// Fail.
inline DosError deviceFailure(std::uint8_t device) {
  return {kDosFailedOnCriticalError, device};
}

// "openFile", "renameFile": the entry's name in DosCalls.
std::string_view nameOf(DosCall call);

// A DOS held in memory, for the DOS file services on any host: one drive
// (C:) of files and directories, names in any case, the device NUL, the 20
// handles of a process, and a disk of a chosen free space, on which a write
// moves what fits and reports the count, as DOS does. Its table of calls
// serves while it lives; one may live at a time. Which calls fail, and which
// transfers are cut short, is told through the plan it is; a failing call
// does nothing.
class DosInMemory : public CallFaultPlan<DosCall, kDosCallKinds, DosError> {
 public:
  DosInMemory();
  ~DosInMemory();
  DosInMemory(const DosInMemory&) = delete;
  DosInMemory& operator=(const DosInMemory&) = delete;

  const DosCalls& calls() const { return calls_; }
  static DosInMemory& active();

  // The files, by their names in capitals ("SUB\\X.TAG"), and the
  // directories.
  void putFile(std::string_view name, std::string_view bytes,
               bool readOnly = false);
  void makeDirectory(std::string_view name);
  std::optional<std::string> fileBytes(std::string_view name) const;
  std::set<std::string> names() const;
  // The bytes that may still be written.
  void setFreeSpace(std::size_t bytes) { freeSpace_ = bytes; }
  // How many handles are open beyond the standard five.
  int openHandles() const;

  // The services themselves, as DOS answers them.
  dos::Answer openFile(const char* name, dos::OpenMode mode);
  dos::Answer createNewFile(const char* name, std::uint16_t attributes);
  dos::Answer closeFile(std::uint16_t handle);
  dos::Answer commitFile(std::uint16_t handle);
  dos::Answer readFile(std::uint16_t handle, void* bytes, std::uint16_t count);
  dos::Answer writeFile(std::uint16_t handle, const void* bytes,
                        std::uint16_t count);
  dos::Position seekFile(std::uint16_t handle, std::uint32_t offset,
                         dos::SeekFrom from);
  dos::Answer deviceInformation(std::uint16_t handle);
  dos::Answer fileAttributes(const char* name);
  dos::Answer renameFile(const char* from, const char* to);
  dos::Answer deleteFile(const char* name);
  dos::Answer canonicalName(const char* name, char* canonical);
  std::uint32_t timeOfDay();
  std::uint8_t lastDeviceError();

  // The device-error number of the last device failure given.
  void recordDeviceError(std::uint8_t device) { deviceError_ = device; }

 private:
  struct Entry {
    std::string bytes;
    bool readOnly = false;
    bool directory = false;
  };
  struct Open {
    bool used = false;
    bool device = false;
    std::string name;
    dos::OpenMode mode = dos::OpenMode::kRead;
    std::uint32_t position = 0;
  };

  static std::string canonical(std::string_view name);
  bool parentExists(const std::string& name) const;
  Open* openOf(std::uint16_t handle);
  dos::Answer newHandle(const std::string& name, dos::OpenMode mode,
                        bool device);

  DosCalls calls_;
  std::map<std::string, Entry> entries_;
  std::vector<Open> handles_;
  std::size_t freeSpace_ = SIZE_MAX;
  std::uint32_t clock_ = 0x0A1B2C;
  std::uint8_t deviceError_ = 0;
};

}  // namespace quipstow::testing
