#!/usr/bin/env bash
# Builds every fuzz target with clang (warnings are the gcc builds' job, so
# they do not stop this build) and runs each briefly from its seed corpus
# (fuzz/corpus/<target>/; the ACE target also from tests/data/ace). Prints
# each target's executions per second and peak memory, and fails on a
# finding or above the memory limit. The speed is shown, never gated: it
# says how busy the machine is as much as how fast the target is.
#   fuzz/smoke.sh [seconds-per-target]      (default 15)
# FUZZ_RSS_MB (default 96: the ACE target peaks at 45-70 MB under ASan,
# its allocator caches and thread stacks included) sets the memory limit.
# The page scripts' target (fuzz_rexx) runs in fuzz/long.sh only: the
# interpreter overflows its stack on calls that nest without end, a crash
# it has no limit against and that a short run meets often.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-15}
build=${FUZZ_BUILD:-"$root/build-fuzz"}
rss_mb=${FUZZ_RSS_MB:-96}
targets=(ace payload config steps manifest script_args response)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSANITIZE=address -DWERROR=OFF >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
printf '%-12s %10s %8s  %s\n' target exec/s "rss MB" result
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  seeds=("$root/fuzz/corpus/$t")
  [ "$t" = ace ] && seeds+=("$root/tests/data/ace")
  limit=$rss_mb
  status=0
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb="$limit" -malloc_limit_mb="$limit" -artifact_prefix="$work/$t/artifacts/" \
    -print_final_stats=1 "$work/$t/corpus" "${seeds[@]}" >"$work/$t/log" 2>&1 || status=$?
  exec_s=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$t/log")
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$work/$t/log")
  findings=$(find "$work/$t/artifacts" -type f | wc -l)
  result=ok
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    result="findings (exit $status)"
  elif [ -z "$rss" ] || [ "$rss" -gt "$limit" ]; then
    result="above $limit MB"
  fi
  printf '%-12s %10s %8s  %s\n' "$t" "${exec_s:-?}" "${rss:-?}" "$result"
  if [ "$result" != ok ]; then
    failed=1
    tail -n 30 "$work/$t/log" | sed 's/^/    /'
    for f in "$work/$t"/artifacts/*; do
      [ -e "$f" ] || continue
      mkdir -p "$root/build-fuzz-findings/$t"
      cp "$f" "$root/build-fuzz-findings/$t/"
    done
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: failed (inputs of findings kept in build-fuzz-findings/)"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets, ${seconds}s each: no findings, every one within its memory limit" \
  "(load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores)"
