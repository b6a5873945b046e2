#!/usr/bin/env bash
# Builds and runs the whole test suite: the normal build, ASan+UBSan and TSan,
# then the fuzz smoke run and the benchmark against its targets.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

echo "=== format"
scripts/check_format.sh

jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

for preset in default asan tsan; do
  echo "=== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  echo "=== tests: $preset"
  ctest --preset "$preset" -j"$jobs" --timeout 120
done

if [ -x fuzz/smoke.sh ]; then
  echo "=== fuzz smoke run"
  fuzz/smoke.sh
fi
if [ -x bench/run.sh ]; then
  echo "=== benchmark"
  bench/run.sh
fi
echo "=== all tests passed"
