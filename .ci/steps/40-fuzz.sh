# Builds the libFuzzer targets with clang, replays their committed corpora
# as regression tests, then fuzzes each target for 60 s (all three at once).
# A crash, a sanitizer report or a mismatch with a target's model fails.
set -euo pipefail
build=build/fuzz
targets=(text_line_file tag_file command_line)
fuzz_seconds=${QUIPSTOW_FUZZ_SECONDS:-60}

CXX=clang++ cmake -S . -B "$build" -DQUIPSTOW_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  echo "--- replaying the corpus of $target"
  "$build/fuzz/fuzz_$target" -runs=0 "tests/fuzz/corpus/$target"
done

pids=()
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  rm -rf "$work" && mkdir -p "$work"
  "$build/fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" \
    "$work" "tests/fuzz/corpus/$target" >"$build/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(awk '/stat::number_of_executed_units/ {print $2}' \
      "$build/${targets[$i]}.log")
    echo "--- ${targets[$i]}: $runs inputs in ${fuzz_seconds} s, no finding"
  else
    echo "--- ${targets[$i]} found a fault:"
    tail -n 60 "$build/${targets[$i]}.log"
    failed=1
  fi
done
exit "$failed"
