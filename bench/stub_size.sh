#!/bin/sh
# The size of the stub that every installer carries (what `mkinstaller build`
# embeds by default), against its target of 1 MiB; fails above it.
#   bench/stub_size.sh [BUILD-DIR]   (default: build-bench, configured as the default preset)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ACE_BENCH_BUILD:-"$root/build-bench"}}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target install_stub >/dev/null
stub="$build/bin/install"
limit=1048576
bytes=$(stat -c %s "$stub")
debug=0
[ -f "$stub.debug" ] && debug=$(stat -c %s "$stub.debug")
awk -v b="$bytes" -v l="$limit" -v d="$debug" -v s="$stub" 'BEGIN {
  printf "stub size\n  %s  %d bytes (%.2f MiB), target < %.2f MiB  ratio %.3f  %s\n",
         s, b, b / 1048576, l / 1048576, b / l, (b < l ? "met" : "NOT MET")
  if (d > 0) printf "  debug information apart: %d bytes (%.1f MiB) in install.debug\n", d, d / 1048576
}'
[ "$bytes" -lt "$limit" ]
