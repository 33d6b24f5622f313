/*
 * Carries out DOS services by filling a register block, issuing int 21h through one assembly
 * routine and turning the registers that come back into a value or an error. A wrapper starts from
 * registersFor() or withName(), adds its own operands, then either hands the block to answerOf()
 * when the result is in AX or reads the other registers itself. Nothing is kept between calls
 * here, but DOS keeps the details of its last error, so a failure has to be queried before another
 * call is made.
 */
#include "platform/dos/dos_calls.h"

#include <bit>

// regparm(0) puts the argument on the stack whatever convention the build uses. The routine finds
// it at 36(%esp): 32 bytes saved by pushal and 4 of return address. It reaches the fields by fixed
// byte offsets, ax at 0 up to flags at 16, so reordering or resizing Registers means changing the
// assembly too.
extern "C" [[gnu::regparm(0)]] void quipstowCallDos(
    quipstow::dos::Registers* registers);

// Loads the registers from the structure, calls DOS, and stores what it
// left back. DOS may change any register but SS and SP, so all of them are
// saved, the 32-bit halves included; the structure is reached through EBP,
// which addresses the stack segment, the one segment that DOS leaves alone.
asm(R"(
  .text
  .globl quipstowCallDos
quipstowCallDos:
  pushal
  movl 36(%esp), %ebp
  pushw %ds
  pushw %es
  movw 0(%ebp), %ax
  movw 2(%ebp), %bx
  movw 4(%ebp), %cx
  movw 6(%ebp), %dx
  movw 8(%ebp), %si
  movw 10(%ebp), %di
  movw 14(%ebp), %es
  pushl %ebp
  movw 12(%ebp), %ds
  int $0x21
  popl %ebp
  movw %ax, 0(%ebp)
  movw %bx, 2(%ebp)
  movw %cx, 4(%ebp)
  movw %dx, 6(%ebp)
  movw %si, 8(%ebp)
  movw %di, 10(%ebp)
  movw %ds, 12(%ebp)
  movw %es, 14(%ebp)
  pushfw
  popw 16(%ebp)
  popw %es
  popw %ds
  popal
  retl
)");

namespace quipstow::dos {
namespace {

constexpr std::uint16_t kCarryFlag = 0x0001;
constexpr std::uint8_t kOpenFile = 0x3D;
constexpr std::uint8_t kCreateNewFile = 0x5B;
constexpr std::uint8_t kCloseFile = 0x3E;
constexpr std::uint8_t kCommitFile = 0x68;
constexpr std::uint8_t kReadFile = 0x3F;
constexpr std::uint8_t kWriteFile = 0x40;
constexpr std::uint8_t kSeekFile = 0x42;
constexpr std::uint8_t kIoctl = 0x44;
constexpr std::uint8_t kIoctlDeviceInformation = 0x00;
constexpr std::uint8_t kFileAttributes = 0x43;
constexpr std::uint8_t kGetAttributes = 0x00;
constexpr std::uint8_t kRenameFile = 0x56;
constexpr std::uint8_t kDeleteFile = 0x41;
constexpr std::uint8_t kCanonicalName = 0x60;
constexpr std::uint8_t kExtendedError = 0x59;
constexpr std::uint8_t kBreakChecking = 0x33;
constexpr std::uint8_t kGetBreakChecking = 0x00;
constexpr std::uint8_t kSetBreakChecking = 0x01;
constexpr std::uint8_t kGetVector = 0x35;
constexpr std::uint8_t kSetVector = 0x25;
constexpr std::uint8_t kTimeOfDay = 0x2C;
constexpr std::uint8_t kFlushKeyboard = 0x0C;
// Any value of AL but an input function's: the flush alone.
constexpr std::uint8_t kNoInputAfterFlush = 0x00;
constexpr std::uint8_t kExitProcess = 0x4C;

std::uint16_t lowWord(std::uint32_t value) {
  return static_cast<std::uint16_t>(value & 0xFFFF);
}

std::uint16_t highWord(std::uint32_t value) {
  return static_cast<std::uint16_t>(value >> 16);
}

// Function 59h wants BX zero, which registersFor() leaves it. This goes through callDos() and not
// answerOf(), which would call back here on a carry.
std::uint16_t extendedError() {
  Registers registers = registersFor(kExtendedError);
  callDos(registers);
  return registers.ax;
}

// Calls DOS and answers with AX, or with the extended error when the call
// failed.
Answer answerOf(Registers& registers) {
  callDos(registers);
  if (carrySet(registers)) return {0, extendedError()};
  return {registers.ax, 0};
}

// For the functions that take a name in DS:DX; DS already holds the program's segment, so only the
// offset is set.
Registers withName(std::uint8_t ah, std::uint8_t al, const char* name) {
  Registers registers = registersFor(ah, al);
  registers.dx = offsetOf(name);
  return registers;
}

}  // namespace

std::uint16_t programSegment() {
  std::uint16_t segment = 0;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

// AH selects the function and AL its subfunction or operand: 3Dh with 2 gives AX = 3D02h. The
// remaining registers start at zero.
Registers registersFor(std::uint8_t ah, std::uint8_t al) {
  Registers registers;
  registers.ax = static_cast<std::uint16_t>((ah << 8) | al);
  registers.ds = programSegment();
  registers.es = registers.ds;
  return registers;
}

void callDos(Registers& registers) { quipstowCallDos(&registers); }

// Only moves and pops run between int 21h and the saving of the flags, and neither alters them, so
// this is the carry that DOS returned.
bool carrySet(const Registers& registers) {
  return (registers.flags & kCarryFlag) != 0;
}

// The cast compiles only where pointers have 32 bits. The upper half is dropped, so the pointer
// must lie within the segment's 64 KiB.
std::uint16_t offsetOf(const void* pointer) {
  return lowWord(std::bit_cast<std::uint32_t>(pointer));
}

Answer openFile(const char* name, OpenMode mode) {
  Registers registers =
      withName(kOpenFile, static_cast<std::uint8_t>(mode), name);
  return answerOf(registers);
}

Answer createNewFile(const char* name, std::uint16_t attributes) {
  Registers registers = withName(kCreateNewFile, 0, name);
  registers.cx = attributes;
  return answerOf(registers);
}

Answer closeFile(std::uint16_t handle) {
  Registers registers = registersFor(kCloseFile);
  registers.bx = handle;
  return answerOf(registers);
}

Answer commitFile(std::uint16_t handle) {
  Registers registers = registersFor(kCommitFile);
  registers.bx = handle;
  return answerOf(registers);
}

// Reading fewer bytes than asked is no failure to DOS: the carry stays clear and callers compare
// the count themselves.
Answer readFile(std::uint16_t handle, void* bytes, std::uint16_t count) {
  Registers registers = registersFor(kReadFile);
  registers.bx = handle;
  registers.cx = count;
  registers.dx = offsetOf(bytes);
  return answerOf(registers);
}

Answer writeFile(std::uint16_t handle, const void* bytes, std::uint16_t count) {
  Registers registers = registersFor(kWriteFile);
  registers.bx = handle;
  registers.cx = count;
  registers.dx = offsetOf(bytes);
  return answerOf(registers);
}

// The offset goes in as CX:DX but the new position comes back as DX:AX. Offset 12345h is passed as
// CX = 1, DX = 2345h, and returned from the start of the file as DX = 1, AX = 2345h.
Position seekFile(std::uint16_t handle, std::uint32_t offset, SeekFrom from) {
  Registers registers =
      registersFor(kSeekFile, static_cast<std::uint8_t>(from));
  registers.bx = handle;
  registers.cx = highWord(offset);
  registers.dx = lowWord(offset);
  callDos(registers);
  if (carrySet(registers)) return {0, extendedError()};
  return {(std::uint32_t{registers.dx} << 16) | registers.ax, 0};
}

// The answer is in DX, so answerOf(), which gives AX, doesn't serve here.
Answer deviceInformation(std::uint16_t handle) {
  Registers registers = registersFor(kIoctl, kIoctlDeviceInformation);
  registers.bx = handle;
  callDos(registers);
  if (carrySet(registers)) return {0, extendedError()};
  return {registers.dx, 0};
}

// The attributes come back in CX, hence the separate check of the carry.
Answer fileAttributes(const char* name) {
  Registers registers = withName(kFileAttributes, kGetAttributes, name);
  callDos(registers);
  if (carrySet(registers)) return {0, extendedError()};
  return {registers.cx, 0};
}

// The new name is read from ES:DI, which relies on registersFor() having set ES as well as DS.
Answer renameFile(const char* from, const char* to) {
  Registers registers = withName(kRenameFile, 0, from);
  registers.di = offsetOf(to);
  return answerOf(registers);
}

Answer deleteFile(const char* name) {
  Registers registers = withName(kDeleteFile, 0, name);
  return answerOf(registers);
}

Answer canonicalName(const char* name, char* canonical) {
  Registers registers = registersFor(kCanonicalName);
  registers.si = offsetOf(name);
  registers.di = offsetOf(canonical);
  return answerOf(registers);
}

bool breakChecking() {
  Registers registers = registersFor(kBreakChecking, kGetBreakChecking);
  callDos(registers);
  // The state is in DL alone, so the upper half is masked off.
  return (registers.dx & 0xFF) != 0;
}

void setBreakChecking(bool on) {
  Registers registers = registersFor(kBreakChecking, kSetBreakChecking);
  registers.dx = on ? 1 : 0;
  callDos(registers);
}

// The vector comes back in ES:BX, while setting one takes DS:DX.
Vector interruptVector(std::uint8_t number) {
  Registers registers = registersFor(kGetVector, number);
  callDos(registers);
  return {registers.bx, registers.es};
}

void setInterruptVector(std::uint8_t number, Vector vector) {
  Registers registers = registersFor(kSetVector, number);
  // Replaces the program's segment for this call, since the handler may lie in another program or
  // in the system; the assembly routine restores DS afterwards.
  registers.ds = vector.segment;
  registers.dx = vector.offset;
  callDos(registers);
}

Vector programVector(std::uint16_t offset) {
  return {offset, programSegment()};
}

// CH, CL, DH and DL hold hours, minutes, seconds and hundredths. 13:05:09.50 gives CX = 0D05h and
// DX = 0932h, so 0D050932h.
std::uint32_t timeOfDay() {
  Registers registers = registersFor(kTimeOfDay);
  callDos(registers);
  return (std::uint32_t{registers.cx} << 16) | registers.dx;
}

void flushKeyboard() {
  Registers registers = registersFor(kFlushKeyboard, kNoInputAfterFlush);
  callDos(registers);
}

void exitProcess(std::uint8_t status) {
  Registers registers = registersFor(kExitProcess, status);
  callDos(registers);
  // Function 4Ch doesn't come back, which the compiler can't know from callDos(); this keeps the
  // promise of [[noreturn]].
  __builtin_unreachable();
}

}  // namespace quipstow::dos
