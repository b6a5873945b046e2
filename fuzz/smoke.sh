#!/usr/bin/env bash
# Builds the ACE fuzz target with clang (warnings are the gcc builds' job, so
# they do not stop this build) and runs it for about a minute from
# the seed corpus and the regression inputs; fails on any finding.
#   fuzz/smoke.sh [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${FUZZ_BUILD:-"$root/build-fuzz"}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSANITIZE=address -DWERROR=OFF >/dev/null
cmake --build "$build" --target fuzz_ace fuzz_response

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
cp "$root"/fuzz/corpus/ace/* "$work/corpus/" 2>/dev/null || true
cp "$root"/tests/data/ace/* "$work/corpus/" 2>/dev/null || true

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
"$build/bin/fuzz_ace" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2560 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
  "$work/corpus" >"$work/log" 2>&1 || status=$?
tail -n 15 "$work/log"

findings=$(ls "$work/artifacts" 2>/dev/null | wc -l)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  echo "fuzz: findings (exit $status):"
  for f in "$work"/artifacts/*; do
    [ -e "$f" ] || continue
    echo "== $(basename "$f")"
    mkdir -p "$root/build-fuzz-findings"
    cp "$f" "$root/build-fuzz-findings/"
    "$build/bin/fuzz_ace" -timeout=10 "$f" 2>&1 | tail -n 40 || true
  done
  echo "fuzz: inputs kept in build-fuzz-findings/"
  exit 1
fi
# Response files: a short run of their own.
mkdir -p "$work/response"
cp "$root"/fuzz/corpus/response/* "$work/response/"
if ! "$build/bin/fuzz_response" -max_total_time=10 -max_len=4096 -artifact_prefix="$work/artifacts/" \
    "$work/response" >"$work/response.log" 2>&1; then
  tail -n 40 "$work/response.log"
  mkdir -p "$root/build-fuzz-findings"
  cp "$work"/artifacts/* "$root/build-fuzz-findings/" 2>/dev/null || true
  echo "fuzz: response file findings kept in build-fuzz-findings/"
  exit 1
fi
echo "fuzz: no findings in ${seconds}s"
