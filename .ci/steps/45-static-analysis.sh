# Static analysis of the program's code: clang-tidy with the checks of
# .clang-tidy, every finding an error, and cppcheck. Both read the compile
# databases of configure-only builds of the program without its tests: the
# Linux build, the Windows build (mingw-w64) and the DOS build. The shared
# code is read as Linux and as DOS build it (the DOS build turns on checks
# of its own: unguarded statics); of the Windows build, its layer and main.
set -euo pipefail
root=build/static-analysis
configure() {
  cmake "$@" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DQUIPSTOW_TESTS=OFF >/dev/null
}
configure -S . -B "$root/linux" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug
configure --preset windows -B "$root/windows"
configure --preset dos -B "$root/dos"

# The sources of a compile database under src/, by their paths from here.
sources_of() {
  sed -n "s|^ *\"file\": \"$PWD/\(src/.*\)\"\$|\1|p" \
    "$1/compile_commands.json" | sort -u
}
mapfile -t linux_sources < <(sources_of "$root/linux")
mapfile -t dos_sources < <(sources_of "$root/dos")
mapfile -t windows_sources < <(sources_of "$root/windows" |
  grep -e '^src/platform/windows/' -e '^src/app/main_windows.cc$')

# clang reads the mingw-w64 build as g++ does: for its target, with its C++
# library, whose directories (of the gcc "12-posix" kind) clang does not find
# by itself; -Wno-restrict is gcc's alone.
mingw=$(sed -n 's|^ *"command": "\([^ ]*\) .*|\1|p' \
  "$root/windows/compile_commands.json" | head -n 1)
windows_args=(--extra-arg=--target=x86_64-w64-mingw32
  --extra-arg=-Wno-unknown-warning-option --extra-arg=-nostdinc++)
while read -r directory; do
  windows_args+=(--extra-arg=-isystem"$directory")
done < <("$mingw" -E -x c++ -v - </dev/null 2>&1 |
  sed -n '/<...> search starts here/,/End of search/p' |
  sed -n 's|^ *\(.*/include/c++.*\)|\1|p')

tidy() {
  local database=$1
  shift
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$database" --quiet "$@"
}
count=$((${#linux_sources[@]} + ${#dos_sources[@]} + ${#windows_sources[@]}))
echo "--- clang-tidy on $count files: ${#linux_sources[@]} Linux," \
  "${#windows_sources[@]} Windows, ${#dos_sources[@]} DOS"
printf '%s\n' "${linux_sources[@]}" | tidy "$root/linux"
printf '%s\n' "${windows_sources[@]}" | tidy "$root/windows" \
  "${windows_args[@]}"
printf '%s\n' "${dos_sources[@]}" | tidy "$root/dos"

echo "--- cppcheck"
cppcheck_args=(--enable=warning,performance,portability --error-exitcode=1
  --quiet)
cppcheck --project="$root/linux/compile_commands.json" "${cppcheck_args[@]}"
# The mingw-w64 build finds src/ through a response file, which cppcheck
# does not read.
cppcheck --project="$root/windows/compile_commands.json" "${cppcheck_args[@]}" \
  --platform=win64 -D_WIN32 -Isrc
cppcheck --project="$root/dos/compile_commands.json" "${cppcheck_args[@]}" \
  --platform=unix32
echo "--- no findings"
