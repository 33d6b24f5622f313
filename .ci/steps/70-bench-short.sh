# The benchmark in its short mode, on small fixtures: shows that the script,
# the floor programs and the release build run together. Its numbers mean
# little on a shared machine, so nothing is checked against them.
set -euo pipefail
cmake --preset release >/dev/null
cmake --build --preset release
bench/run --short --quipstow build/release/quipstow
