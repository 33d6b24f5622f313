# The MS-DOS build: cross-built with clang and ld.lld, its runner and test
# programs run in DOSBox and on the FreeDOS kernel in qemu and every program
# checked for instructions beyond the 386 (the dos workflow), its
# conversions compared byte for byte with the Linux build's on both, the
# DOS benchmark run on a small text, and its distribution zip checked. The
# FreeDOS boot diskette is $QUIPSTOW_FREEDOS_IMAGE, by default the one
# beside the checkout; without it the FreeDOS runs are skipped, saying why.
set -euo pipefail

default_image=../shared/freedos/freedos-boot-1440k.img
if [[ -z ${QUIPSTOW_FREEDOS_IMAGE:-} && -f $default_image ]]; then
  QUIPSTOW_FREEDOS_IMAGE=$(realpath "$default_image")
  export QUIPSTOW_FREEDOS_IMAGE
fi

cmake --workflow --preset dos

# Flags of one's own add to the target's and drop none: every compile of a
# build configured with its own CMAKE_CXX_FLAGS is still 16-bit.
own=build/dos-own-flags
cmake --preset dos -B "$own" -DCMAKE_CXX_FLAGS=-O1 \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
compiles=$(grep -c '"command":' "$own/compile_commands.json")
sixteen=$(grep '"command":' "$own/compile_commands.json" |
  grep -c -e ' -O1 .* -m16 ')
echo "with CMAKE_CXX_FLAGS=-O1: $sixteen of $compiles compiles with -m16"
((compiles > 0 && sixteen == compiles))

cmake --preset release >/dev/null
cmake --build --preset release --target quipstow >/dev/null
bash tests/dos/compare_with_linux.sh build/dos build/release/quipstow
bash tests/dos/freedos_program_checks.sh build/dos build/release/quipstow

# The DOS benchmark on a small text: its floor and quipstow write the same
# bytes, and the script runs; the times of so short a run mean nothing.
bench/dos_run --runs 1 --lines 1000

cmake --build --preset dos --target dos_zip >/dev/null
bash packaging/dos/check_zip.sh build/dos/QUIPSTOW.ZIP build/dos/QUIPSTOW.COM
