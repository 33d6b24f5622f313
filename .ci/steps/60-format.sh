# Formatting: every C and C++ source of the program, its tests and its
# benchmarks is as clang-format leaves it under the root's .clang-format.
set -euo pipefail

format=$(command -v clang-format || command -v clang-format-14) || {
  echo "clang-format is not installed" >&2
  exit 1
}
find src tests bench -type f \( -name '*.cc' -o -name '*.h' -o -name '*.c' \) \
  -print0 | sort -z | xargs -0 -r "$format" --dry-run --Werror
echo "every source is formatted"
