# Cross build for Linux on another architecture with Debian's cross
# compilers, named by their GNU triplet: -DQUIPSTOW_CROSS_TRIPLET=s390x-linux-gnu,
# arm-linux-gnueabihf, i686-linux-gnu and so on. The executables are linked
# statically, so they run here under qemu's user-mode emulator without the
# target's shared libraries; an x86 one runs on x86-64 as it is.
set(QUIPSTOW_CROSS_TRIPLET "" CACHE STRING
  "The GNU triplet of the target, as Debian's cross compilers are named")
if(NOT QUIPSTOW_CROSS_TRIPLET)
  message(FATAL_ERROR "linux-cross.cmake needs -DQUIPSTOW_CROSS_TRIPLET")
endif()
# CMake's own test builds read this file again and need the triplet too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUIPSTOW_CROSS_TRIPLET)

string(REGEX REPLACE "-.*" "" QUIPSTOW_CROSS_CPU "${QUIPSTOW_CROSS_TRIPLET}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QUIPSTOW_CROSS_CPU})

set(CMAKE_C_COMPILER ${QUIPSTOW_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUIPSTOW_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QUIPSTOW_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# qemu names some processors its own way.
set(QUIPSTOW_QEMU_CPU ${QUIPSTOW_CROSS_CPU})
if(QUIPSTOW_CROSS_CPU MATCHES "^i[3-6]86$")
  set(QUIPSTOW_QEMU_CPU i386)
elseif(QUIPSTOW_CROSS_CPU STREQUAL "powerpc64le")
  set(QUIPSTOW_QEMU_CPU ppc64le)
endif()
# The emulator is found in any case, for runs that want it; the tests run
# behind it unless the host runs the target's programs itself.
find_program(QUIPSTOW_QEMU NAMES qemu-${QUIPSTOW_QEMU_CPU}-static
  qemu-${QUIPSTOW_QEMU_CPU})
cmake_host_system_information(RESULT QUIPSTOW_HOST_CPU QUERY OS_PLATFORM)
if(QUIPSTOW_QEMU AND NOT (QUIPSTOW_QEMU_CPU STREQUAL "i386" AND
                          QUIPSTOW_HOST_CPU STREQUAL "x86_64"))
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUIPSTOW_QEMU})
endif()
