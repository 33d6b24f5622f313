# The MS-DOS build (the dos preset, with cmake/i386-dos.cmake): tiny-model
# .COM programs from the portable sources and the DOS layer, and the DOS
# programs of its tests. Each is linked by ld.lld as an ELF image at the
# addresses of the layer's linker script, name.elf, which the disassembly
# check reads, and its bytes from offset 0x100 on become NAME.COM.
set(QUIPSTOW_DOS_LAYER ${PROJECT_SOURCE_DIR}/src/platform/dos)
# The target's own flags (cmake/i386-dos.cmake), on every target.
add_compile_options(${QUIPSTOW_DOS_COMPILE_OPTIONS})
# What the portable code picks per platform: the text buffer's size, the
# values shared with the break key's handler.
add_compile_definitions(QUIPSTOW_DOS)
set(QUIPSTOW_DOS_LINKER_SCRIPT ${QUIPSTOW_DOS_LAYER}/dos_com.ld)

# What every DOS program of the build holds: the start-up code and the end
# of the process, the memory and division routines that the compiler and
# the library's headers call, abort(), the DOS services and the command tail.
add_library(quipstow_dos_runtime OBJECT
  ${QUIPSTOW_DOS_LAYER}/abort.cc
  ${QUIPSTOW_DOS_LAYER}/command_tail.cc
  ${QUIPSTOW_DOS_LAYER}/division_routines.cc
  ${QUIPSTOW_DOS_LAYER}/dos_calls.cc
  ${QUIPSTOW_DOS_LAYER}/dos_process.cc
  ${QUIPSTOW_DOS_LAYER}/memory_routines.cc
  ${QUIPSTOW_DOS_LAYER}/start.cc)
target_include_directories(quipstow_dos_runtime PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quipstow_dos_runtime PRIVATE quipstow_warnings)

# quipstow_add_dos_program(TARGET FILE.COM SOURCES...)
function(quipstow_add_dos_program target file)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE quipstow_dos_runtime
    quipstow_warnings)
  set_target_properties(${target} PROPERTIES SUFFIX .elf
    LINK_DEPENDS ${QUIPSTOW_DOS_LINKER_SCRIPT})
  target_link_options(${target} PRIVATE -T ${QUIPSTOW_DOS_LINKER_SCRIPT})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${QUIPSTOW_DOS_OBJCOPY} -O binary $<TARGET_FILE:${target}>
      ${PROJECT_BINARY_DIR}/${file}
    BYPRODUCTS ${PROJECT_BINARY_DIR}/${file}
    VERBATIM)
endfunction()

# QUIPSTOW.COM: the program's portable code as every build has it, and the
# DOS layer.
list(TRANSFORM QUIPSTOW_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
add_library(quipstow_dos_program OBJECT ${QUIPSTOW_SOURCES}
  ${QUIPSTOW_DOS_LAYER}/dos_error_code.cc
  ${QUIPSTOW_DOS_LAYER}/dos_file_system.cc
  ${QUIPSTOW_DOS_LAYER}/dos_host.cc
  ${PROJECT_SOURCE_DIR}/src/app/dos_program.cc)
target_include_directories(quipstow_dos_program PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quipstow_dos_program PRIVATE quipstow_warnings)
quipstow_add_dos_program(quipstow QUIPSTOW.COM
  ${PROJECT_SOURCE_DIR}/src/app/main_dos.cc)
target_link_libraries(quipstow PRIVATE quipstow_dos_program)

# The distribution: cmake --build --preset dos --target dos_zip.
add_custom_target(dos_zip
  COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/dos/make_zip.sh
    ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/QUIPSTOW.ZIP
  BYPRODUCTS ${PROJECT_BINARY_DIR}/QUIPSTOW.ZIP
  DEPENDS quipstow
  VERBATIM)

add_subdirectory(bench)
if(QUIPSTOW_TESTS)
  enable_testing()
  add_subdirectory(tests/dos)
endif()
