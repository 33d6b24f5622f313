#pragma once

#include <cstdint>
#include <string_view>

// The MS-DOS services through int 21h that the DOS build uses, each a thin
// wrapper over the documented registers of one function. The program is a
// tiny-model .COM, so every pointer is an offset in the one segment that DS
// and ES hold. A call that fails gives DOS's extended error (function 59h),
// which tells more than the code the function returns.
namespace quipstow::dos {

// The registers that a DOS function takes and gives; `flags` is the flags
// register as the function left it.
struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
  std::uint16_t ds = 0;
  std::uint16_t es = 0;
  std::uint16_t flags = 0;
};

// The one segment of the program, which CS, DS, ES and SS all hold.
std::uint16_t programSegment();
// Registers for function `ah` with DS and ES on the program's segment.
Registers registersFor(std::uint8_t ah, std::uint8_t al = 0);
// Calls int 21h with `registers` and leaves what it gave in them.
void callDos(Registers& registers);
bool carrySet(const Registers& registers);
// An offset in the program's segment.
std::uint16_t offsetOf(const void* pointer);

// What a call gave: its value, or the extended error when it failed.
struct Answer {
  std::uint16_t value = 0;
  std::uint16_t error = 0;
  bool failed() const { return error != 0; }
};

// The handles every program starts with. COMMAND.COM never redirects the
// standard error handle, so it stays on the console.
inline constexpr std::uint16_t kStandardInputHandle = 0;
inline constexpr std::uint16_t kStandardOutputHandle = 1;
inline constexpr std::uint16_t kConsoleHandle = 2;

// The names are ASCIIZ.
enum class OpenMode : std::uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
Answer openFile(const char* name, OpenMode mode);
// Creates a file that must not exist yet (error 80 when it does).
Answer createNewFile(const char* name, std::uint16_t attributes);
Answer closeFile(std::uint16_t handle);
// Function 68h (DOS 3.3): writes the file's buffers and its directory
// entry to the disk, as closing it does, and keeps it open.
Answer commitFile(std::uint16_t handle);
// Reads up to `count` bytes; the answer is the count read, 0 at the end.
Answer readFile(std::uint16_t handle, void* bytes, std::uint16_t count);
// Writes `count` bytes (0 cuts the file at the position); the answer is the
// count written.
Answer writeFile(std::uint16_t handle, const void* bytes, std::uint16_t count);
// Writes `text` of at most 65535 bytes in one call.
inline Answer writeText(std::uint16_t handle, std::string_view text) {
  return writeFile(handle, text.data(),
                   static_cast<std::uint16_t>(text.size()));
}

enum class SeekFrom : std::uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };
struct Position {
  std::uint32_t offset = 0;
  std::uint16_t error = 0;
};
Position seekFile(std::uint16_t handle, std::uint32_t offset, SeekFrom from);

// IOCTL 4400h: the device information word of a handle.
inline constexpr std::uint16_t kIsCharacterDevice = 0x80;
Answer deviceInformation(std::uint16_t handle);

// Function 4300h: a file's attributes.
inline constexpr std::uint16_t kReadOnlyAttribute = 0x01;
inline constexpr std::uint16_t kDirectoryAttribute = 0x10;
Answer fileAttributes(const char* name);
// Function 56h, which never replaces a file of the new name.
Answer renameFile(const char* from, const char* to);
Answer deleteFile(const char* name);
// Function 60h: the name as DOS resolves it, drive and whole path, in
// `canonical` of kCanonicalNameSize bytes.
inline constexpr std::uint16_t kCanonicalNameSize = 128;
Answer canonicalName(const char* name, char* canonical);

// Function 33h: whether DOS looks for the break key at every call.
bool breakChecking();
void setBreakChecking(bool on);

// The vectors DOS calls on the break key and on a critical error, and the
// one the BIOS calls on Ctrl-Break.
inline constexpr std::uint8_t kBreakVector = 0x23;
inline constexpr std::uint8_t kControlBreakVector = 0x1B;
inline constexpr std::uint8_t kCriticalErrorVector = 0x24;

// An interrupt vector, as a segment and an offset.
struct Vector {
  std::uint16_t offset = 0;
  std::uint16_t segment = 0;
};
Vector interruptVector(std::uint8_t number);
void setInterruptVector(std::uint8_t number, Vector vector);
// A handler in the program's segment at `offset`.
Vector programVector(std::uint16_t offset);

// Function 2Ch: the time of day, to the hundredth of a second, as hours and
// minutes in the high word, seconds and hundredths in the low.
std::uint32_t timeOfDay();

// Function 0Ch: drops the keystrokes typed ahead at the console.
void flushKeyboard();

[[noreturn]] void exitProcess(std::uint8_t status);

}  // namespace quipstow::dos
