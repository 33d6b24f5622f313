# Builds the libFuzzer targets with clang, replays their committed corpora
# as regression tests, then fuzzes every target for 60 s, all of them at
# once, so that the step takes about as long whatever the number of targets.
# A crash, a sanitizer report or a mismatch with a target's model fails.
set -euo pipefail
build=build/fuzz
targets=(text_line_file tag_file command_line run command_line_words)
fuzz_seconds=${QUIPSTOW_FUZZ_SECONDS:-60}
# The text line target takes inputs of any length up to well past the 128 KiB
# text buffer from its first input on, rather than growing them slowly from
# 4 KiB; the run target gets there by repeating its input's bytes, and takes
# inputs of up to 4 KiB from the start.
declare -A length_options=(
  [text_line_file]="-max_len=280000 -len_control=0"
  [run]="-max_len=4096 -len_control=0"
)

CXX=clang++ cmake -S . -B "$build" -DQUIPSTOW_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  echo "--- replaying the corpus of $target"
  "$build/fuzz/fuzz_$target" -runs=0 \
    -artifact_prefix="$build/artifacts/$target-" "tests/fuzz/corpus/$target"
done

pids=()
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  rm -rf "$work" && mkdir -p "$work"
  # shellcheck disable=SC2086 # the options are separate words
  "$build/fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 ${length_options[$target]:-} \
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
