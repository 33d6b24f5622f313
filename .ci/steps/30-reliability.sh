# The kill -9 and concurrency tests, 20 times in a row on the release build
# (the whole reliability suite, fault sweep included, runs in every ctest).
set -euo pipefail
cmake --preset release >/dev/null
cmake --build --preset release --target quipstow_reliability_tests
build/release/tests/reliability/quipstow_reliability_tests \
  --gtest_filter='KillTest.*:ConcurrentRunsTest.*' --gtest_repeat=20 \
  --gtest_brief=1
