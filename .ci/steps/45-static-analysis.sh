# Static analysis of the program's code: clang-tidy with the checks of
# .clang-tidy, every finding an error, and cppcheck. Both read the compile
# database of a configure-only build of the program without its tests.
set -euo pipefail
build=build/static-analysis
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DQUIPSTOW_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null

# The Windows and DOS sources are not in a Linux build's compile database.
mapfile -t sources < <(find src -name '*.cc' -not -path 'src/platform/windows/*' \
  -not -path 'src/platform/dos/*' -not -name main_windows.cc \
  -not -name main_dos.cc | sort)
echo "--- clang-tidy on ${#sources[@]} files"
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet

echo "--- cppcheck"
cppcheck --project="$build/compile_commands.json" \
  --enable=warning,performance,portability --error-exitcode=1 --quiet
echo "--- no findings"
