#!/usr/bin/env bash
# Builds and runs the whole test suite: the normal build, ASan+UBSan and TSan,
# then the fuzz smoke run and the quick benchmark against its targets
# (bench/run.sh --full is run by hand). Prints the time of each stage.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
stage_name=
stage_start=$SECONDS
# stage NAME: ends the stage before (printing its time) and starts NAME.
stage() {
  if [ -n "$stage_name" ]; then
    echo "=== $stage_name: $((SECONDS - stage_start)) s (load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores)"
  fi
  stage_name=$1
  stage_start=$SECONDS
  [ -n "$1" ] && echo "=== $1"
  return 0
}
trap '[ -n "$stage_name" ] && echo "=== $stage_name failed after $((SECONDS - stage_start)) s"' ERR

stage "dependencies"
scripts/deps.sh

stage "format"
scripts/check_format.sh

jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

for preset in default asan tsan; do
  stage "build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  stage "tests: $preset"
  ctest --preset "$preset" -j"$jobs" --timeout 120
done

if [ -x fuzz/smoke.sh ]; then
  stage "fuzz smoke run"
  fuzz/smoke.sh
fi
if [ -x bench/run.sh ]; then
  stage "benchmark (quick)"
  bench/run.sh
fi
stage ""
echo "=== all tests passed in $((SECONDS - started)) s"
