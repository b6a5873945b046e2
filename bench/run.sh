#!/bin/sh
# Builds the benchmarks (optimised, as the default preset) and runs them:
# bench/run.sh [runs]. Exit status 3 when any target is missed.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ACE_BENCH_BUILD:-"$root/build-bench"}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target ace_bench mkinstaller install_stub
status=0
"$root/bench/stub_size.sh" "$build" || status=$?
# ACE: our encoder and extractor in process against zlib and bzip2, then as
# commands against gzip, libdeflate, bzip2 and xz, with mkinstaller's memory.
"$build/bin/ace_bench" "$@" || status=$?
"$root/bench/ace_peers.sh" "$build/bin" || status=$?
"$root/bench/install.sh" || status=$?
"$root/bench/sandbox_demo.sh" 3 "$build" || status=$?
exit $status
