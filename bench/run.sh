#!/bin/sh
# Builds the benchmarks (optimised, as the default preset) and runs them,
# each ratio against a peer measured in the same run, with the load and the
# core count beside it.
#   bench/run.sh           the quick set (CI, a couple of minutes on 2 cores):
#                          the stub's size, ACE in process against zlib and
#                          bzip2, the install of 2,000 small files with and
#                          without a pending step, the sandbox's cost
#   bench/run.sh --full    everything, by hand: the quick set, then ACE as
#                          commands against gzip, libdeflate (text and
#                          binaries), bzip2, xz; the header tree's install
#                          against tar and cp, with and without a pending
#                          step; the scaling series of 1,000, 10,000 and
#                          100,000 small files against tar and cp; each
#                          level's size against xz and zstd at a 1 MiB window
# Exit status: 3 when a target is missed (speed targets count only on a
# machine that is not busy: bench/common.sh), 2 when a benchmark cannot run.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
full=0
if [ "${1:-}" = --full ]; then
  full=1
  shift
fi
build=${ACE_BENCH_BUILD:-"$root/build-bench"}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target ace_bench mkinstaller install_stub demo_files
echo "benchmarks on $(bench_machine)"

status=0
# missed CODE: the status of one benchmark; 4 is ace_bench's speed-only miss.
missed() {
  case "$1" in
    0) ;;
    4) bench_speed_missed "ace_bench's speed targets" || status=3 ;;
    2) status=2 ;;
    *) [ "$status" = 2 ] || status=3 ;;
  esac
}

code=0
"$root/bench/stub_size.sh" "$build" || code=$?
missed $code
code=0
"$build/bin/ace_bench" "$@" || code=$?
missed $code
if [ "$full" = 1 ]; then
  code=0
  "$root/bench/ace_peers.sh" "$build/bin" || code=$?
  missed $code
  code=0
  BUILD="$build" "$root/bench/install.sh" || code=$?
  missed $code
  for n in 1000 10000 100000; do
    echo
    echo "scaling: $n small files"
    code=0
    BUILD="$build" "$root/bench/install.sh" --files "$n" || code=$?
    missed $code
  done
  echo
  code=0
  "$root/bench/levels.sh" "$build/bin" || code=$?
  missed $code
else
  code=0
  BUILD="$build" "$root/bench/install.sh" --quick || code=$?
  missed $code
fi
code=0
"$root/bench/sandbox_demo.sh" 3 "$build" || code=$?
missed $code
echo "benchmarks done on $(bench_machine): exit $status"
exit $status
