# Cross build of the MS-DOS program with clang and ld.lld: real-mode code
# (-m16: the 386's 32-bit instructions with size prefixes, so it runs on a
# 386 or later), freestanding, without exceptions, run-time type information,
# unwind tables, position-independent code, stack protector or SSE, and with
# the first three arguments of a call in registers (-mregparm=3: in 16-bit
# code every push and pop of an argument costs a size prefix and a memory
# access, and the calls of each tag line's path are many; the routines in
# assembly that take an argument say regparm(0)). The
# linker script of the DOS layer makes a tiny-model .COM of it: code, data,
# buffers and stack in one 64 KiB segment at offset 0x100. Nothing from a
# library is linked; the headers of the i386 libstdc++ serve string_view,
# span and array.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(QUIPSTOW_DOS ON)

find_program(QUIPSTOW_DOS_CXX NAMES clang++-14 clang++ REQUIRED)
find_program(QUIPSTOW_DOS_LINKER NAMES ld.lld-14 ld.lld REQUIRED)
find_program(QUIPSTOW_DOS_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy REQUIRED)
set(CMAKE_CXX_COMPILER ${QUIPSTOW_DOS_CXX})
set(CMAKE_CXX_COMPILER_TARGET i386-unknown-none-elf)
set(CMAKE_LINKER ${QUIPSTOW_DOS_LINKER})
# The compiler can't link a program for this target by itself.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# What the target needs, applied by cmake/dos_build.cmake to every target of
# the build as compile options, which a CMAKE_CXX_FLAGS of one's own adds to
# and cannot drop (as it drops CMAKE_CXX_FLAGS_INIT).
set(QUIPSTOW_DOS_HEADERS /usr/i686-linux-gnu/include)
set(QUIPSTOW_DOS_COMPILE_OPTIONS
  -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
  -fno-stack-protector -mno-sse -mno-mmx -fno-asynchronous-unwind-tables
  -fno-unwind-tables -fno-threadsafe-statics -ffunction-sections
  -fdata-sections -mregparm=3 -nostdinc++ -D_GNU_SOURCE
  -isystem${QUIPSTOW_DOS_HEADERS}/c++/12
  -isystem${QUIPSTOW_DOS_HEADERS}/c++/12/i686-linux-gnu
  -isystem${QUIPSTOW_DOS_HEADERS})
# Small beats fast: everything has to fit in 64 KiB.
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING
  "Flags of the release build")

# ld.lld links an ELF image at the addresses of the linker script, kept for
# the disassembly check; the .COM is its bytes from 0x100 on.
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_LINKER> <LINK_FLAGS> --gc-sections -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
