# The MS-DOS build: cross-built with clang and ld.lld, its runner checked in
# DOSBox, and every program of it checked for instructions beyond the 386.
set -euo pipefail

cmake --workflow --preset dos
