#!/usr/bin/env bash
# Builds every fuzz target with clang (warnings are the gcc builds' job, so
# they do not stop this build) and runs each briefly from its seed corpus
# (fuzz/corpus/<target>/; the ACE target also from tests/data/ace, the page
# scripts' target also from the demo's pages). Prints each target's
# executions per second and peak memory, and fails on a finding or above
# the memory limit. The speed is shown, never gated: it says how busy the
# machine is as much as how fast the target is.
#   fuzz/smoke.sh [seconds-per-target [target...]]      (default 15, every target)
# FUZZ_RSS_MB (default 96: the ACE target peaks at 45-70 MB under ASan,
# its allocator caches and thread stacks included) sets the memory limit;
# the page scripts' target (fuzz_rexx) has its own, FUZZ_REXX_RSS_MB: it
# runs the interpreter and the window system, and a page may take much
# memory for its strings and bitmaps in the half second it has. Calls that
# nest without end end a page with REXX error 11 there, as in the
# installer, so a short run no longer meets the interpreter's crash.
# Build jobs: FUZZ_JOBS (default 4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-15}
build=${FUZZ_BUILD:-"$root/build-fuzz"}
rss_mb=${FUZZ_RSS_MB:-96}
rexx_rss_mb=${FUZZ_REXX_RSS_MB:-512}
targets=(ace payload config steps manifest script_args response rexx)
[ $# -gt 1 ] && targets=("${@:2}")

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSANITIZE=address -DWERROR=OFF >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-4}" --target "${targets[@]/#/fuzz_}"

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
  [ "$t" = rexx ] && seeds+=("$root/examples/demo/pages")
  limit=$rss_mb
  [ "$t" = rexx ] && limit=$rexx_rss_mb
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
