# The MS-DOS build: cross-built with clang and ld.lld, its runner and test
# programs run in DOSBox and every program checked for instructions beyond
# the 386 (the dos workflow), its conversions compared byte for byte with the
# Linux build's in DOSBox, and its distribution zip checked.
set -euo pipefail

cmake --workflow --preset dos

cmake --preset release >/dev/null
cmake --build --preset release --target quipstow >/dev/null
bash tests/dos/compare_with_linux.sh build/dos build/release/quipstow

cmake --build --preset dos --target dos_zip >/dev/null
bash packaging/dos/check_zip.sh build/dos/QUIPSTOW.ZIP build/dos/QUIPSTOW.COM
