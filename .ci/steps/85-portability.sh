# The builds beyond GCC and libstdc++ on x86-64 Linux, each with warnings as
# errors and its tests: clang with libc++, and the POSIX layer without the
# Linux-only services (QUIPSTOW_LINUX_CALLS=OFF), whose whole suite runs; the
# program of each needs the C library alone. The other architectures are the
# next step's. Each goes into a log of its own, shown whole when it fails.
# One after the other they take less time than all at once on a small
# machine.
set -euo pipefail

die() {
  echo "$*" >&2
  exit 1
}

mkdir -p build
for preset in libcxx portable; do
  log="build/$preset.log"
  start=$SECONDS
  if ! cmake --workflow --preset "$preset" >"$log" 2>&1; then
    cat "$log"
    die "--- $preset failed"
  fi
  echo "--- $preset: built and tested in $((SECONDS - start)) s"
  grep -E '\(Skipped\)|tests passed|Total Test time' "$log"
  bash .ci/only-system-libraries.sh "build/$preset/quipstow"
done

# The portable build read the poisoned names ahead of every source of the
# program but the DOS layer's (built here only for its tests), and they do
# catch a Linux-only call: the Linux branch of the POSIX layer's system calls
# fails to compile against them.
poison=src/platform/posix/without_linux_calls.h
unpoisoned=$(python3 -c '
import json, sys
for entry in json.load(open(sys.argv[1])):
    if ("/src/" in entry["file"] and "/src/platform/dos/" not in entry["file"]
            and sys.argv[2] not in entry["command"]):
        print(entry["file"])' build/portable/compile_commands.json "$poison")
[[ -z "$unpoisoned" ]] || die "built without $poison: $unpoisoned"
if c++ -std=c++20 -Isrc -include "$poison" -DQUIPSTOW_LINUX_CALLS=1 \
  -fsyntax-only src/platform/posix/system_calls.cc 2>/dev/null; then
  die "$poison lets the Linux-only calls of the POSIX layer through"
fi
echo "--- the portable build makes no Linux-only call"
