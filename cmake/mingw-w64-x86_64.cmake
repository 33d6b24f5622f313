# Cross build for 64-bit Windows with Debian's mingw-w64 compilers. The
# program needs nothing of the C++ runtime and imports from system DLLs
# alone; the tests are linked statically (tests/windows/CMakeLists.txt), so
# that they run without the compiler's DLLs. Both run here under wine when it
# is installed. The compilers of the
# POSIX thread model are the ones whose C++ library has std::mutex, which
# GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUIPSTOW_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUIPSTOW_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUIPSTOW_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUIPSTOW_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUIPSTOW_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)


# Debian's wine64 package installs its loader outside the search path.
find_program(QUIPSTOW_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(QUIPSTOW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUIPSTOW_WINE})
endif()
