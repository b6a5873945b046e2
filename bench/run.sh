#!/bin/sh
# Builds the benchmark in release mode and runs it: bench/run.sh [runs]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ACE_BENCH_BUILD:-"$root/build-bench"}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target ace_bench
exec "$build/bin/ace_bench" "$@"
