# The Windows build: cross-built with mingw-w64, its program importing from
# the system's DLLs alone, its test suite run under wine, and its conversions
# compared byte for byte with the Linux build's.
set -euo pipefail

wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINE=$wine WINEDEBUG=-all
WINEPREFIX=$(mktemp -d)
export WINEPREFIX
# One server for every run of the step, so no run waits for one to start.
"$wineserver" -p
trap '"$wineserver" -k || true; rm -rf "$WINEPREFIX"' EXIT
"$wine" wineboot --init </dev/null >/dev/null 2>&1  # fills the prefix once

cmake --workflow --preset windows
bash .ci/only-system-libraries.sh build/windows/quipstow.exe

cmake --preset release >/dev/null
cmake --build --preset release --target quipstow >/dev/null
bash tests/windows/compare_with_linux.sh build/windows/quipstow.exe \
  build/release/quipstow
