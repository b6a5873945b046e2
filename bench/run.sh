#!/bin/sh
# Builds the benchmark (optimised, as the default preset) and runs it: bench/run.sh [runs]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ACE_BENCH_BUILD:-"$root/build-bench"}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target ace_bench
"$root/bench/stub_size.sh" "$build"
"$build/bin/ace_bench" "$@"
"$root/bench/install.sh"
"$root/bench/sandbox_demo.sh" 3 "$build"
