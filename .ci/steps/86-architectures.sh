# Every Debian release architecture beyond amd64 (which the README's test
# command covers): the program cross-built statically with Debian's cross
# compilers (cmake/linux-cross.cmake), and the end-to-end tests, built once
# for this host, run against it under qemu's user-mode emulator, a text past
# 4 GiB and files dated past 2038 among them; big-endian s390x shows that
# the files' numbers are little-endian whatever the host. The eight build
# and run at once, each into a log of its own, shown whole when it fails,
# and beside them the whole suite on a 32-bit host: i386, which runs here as
# it is.
set -euo pipefail

die() {
  echo "$*" >&2
  exit 1
}

triplets=(aarch64-linux-gnu arm-linux-gnueabi arm-linux-gnueabihf
  i686-linux-gnu mips64el-linux-gnuabi64 powerpc64le-linux-gnu
  riscv64-linux-gnu s390x-linux-gnu)

cmake --preset release >/dev/null
cmake --build --preset release --target quipstow_e2e_tests >/dev/null
e2e=$PWD/build/release/tests/quipstow_e2e_tests

# Builds the program for one triplet and runs the end-to-end tests on it.
build_and_test() {
  local triplet=$1 build=build/arch/$1
  cmake -S . -B "$build" --toolchain cmake/linux-cross.cmake \
    -DQUIPSTOW_CROSS_TRIPLET="$triplet" -DCMAKE_BUILD_TYPE=Release \
    -DQUIPSTOW_WERROR=ON -DQUIPSTOW_TESTS=OFF &&
    cmake --build "$build" -j 2 || return
  local qemu
  qemu=$(sed -n 's/^QUIPSTOW_QEMU:FILEPATH=//p' "$build/CMakeCache.txt")
  [[ -x "$qemu" ]] || { echo "no qemu for $triplet"; return 1; }
  file "$build/quipstow"
  QUIPSTOW_TEST_PROGRAM="$PWD/$build/quipstow" \
    QUIPSTOW_TEST_PROGRAM_PREFIX="$qemu" "$e2e"
}

# Runs a command into build/arch/NAME.log in the background, its seconds
# into build/arch/NAME.seconds; its process id in runs[NAME].
declare -A runs
start_run() { # name, command...
  local name=$1
  shift
  (
    begin=$SECONDS
    status=0
    "$@" >"build/arch/$name.log" 2>&1 || status=$?
    echo "$((SECONDS - begin))" >"build/arch/$name.seconds"
    exit $status
  ) &
  runs[$name]=$!
}

mkdir -p build/arch
for triplet in "${triplets[@]}"; do
  start_run "$triplet" build_and_test "$triplet"
done
start_run i386 cmake --workflow --preset i386

failed=()
for name in "${triplets[@]}" i386; do
  log=build/arch/$name.log
  if ! wait "${runs[$name]}"; then
    cat "$log"
    failed+=("$name")
  elif [[ $name == i386 ]]; then
    echo "--- i386: the whole suite in $(cat "build/arch/$name.seconds") s"
    grep -E '\(Skipped\)|tests passed|Total Test time' "$log"
  else
    echo "--- $name: built and tested under qemu in" \
      "$(cat "build/arch/$name.seconds") s"
    sed -n '/^\[==========\] .* ran/,$p' "$log"
  fi
done
((${#failed[@]} == 0)) || die "--- failed: ${failed[*]}"
