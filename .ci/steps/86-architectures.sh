# Every Debian release architecture beyond amd64 (which the README's test
# command covers): the program cross-built statically with Debian's cross
# compilers (cmake/linux-cross.cmake), and the end-to-end tests, built once
# for this host, run against it under qemu's user-mode emulator, a text past
# 4 GiB and files dated past 2038 among them; big-endian s390x shows that
# the files' numbers are little-endian whatever the host. The eight build
# and run at once, each into a log of its own, shown whole when it fails.
# Then the whole suite on a 32-bit host: i386, which runs here as it is.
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

mkdir -p build/arch
declare -A runs
for triplet in "${triplets[@]}"; do
  (
    start=$SECONDS
    build_and_test "$triplet" >"build/arch/$triplet.log" 2>&1
    status=$?
    echo "$((SECONDS - start))" >"build/arch/$triplet.seconds"
    exit $status
  ) &
  runs[$triplet]=$!
done
failed=()
for triplet in "${triplets[@]}"; do
  log=build/arch/$triplet.log
  if wait "${runs[$triplet]}"; then
    echo "--- $triplet: built and tested under qemu in" \
      "$(cat "build/arch/$triplet.seconds") s"
    sed -n '/^\[==========\] .* ran/,$p' "$log"
  else
    cat "$log"
    failed+=("$triplet")
  fi
done
((${#failed[@]} == 0)) || die "--- failed: ${failed[*]}"

log=build/i386.log
start=$SECONDS
if ! cmake --workflow --preset i386 >"$log" 2>&1; then
  cat "$log"
  die "--- i386 failed"
fi
echo "--- i386: built and tested in $((SECONDS - start)) s"
grep -E '\(Skipped\)|tests passed|Total Test time' "$log"
