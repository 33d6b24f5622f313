# The program of the default build (the release build of the README's test
# command) needs nothing at run time but the C library.
set -euo pipefail

cmake --preset release >/dev/null
cmake --build --preset release --target quipstow >/dev/null
bash .ci/only-system-libraries.sh build/release/quipstow
