# Cross build for 64-bit big-endian Linux on IBM Z with Debian's s390x
# compilers. The executables are linked statically, so they run here under
# qemu's user-mode emulator without the target's shared libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(QUIPSTOW_CROSS_PREFIX s390x-linux-gnu)
set(CMAKE_C_COMPILER ${QUIPSTOW_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${QUIPSTOW_CROSS_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QUIPSTOW_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(QUIPSTOW_QEMU NAMES qemu-s390x-static qemu-s390x)
if(QUIPSTOW_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUIPSTOW_QEMU})
endif()
