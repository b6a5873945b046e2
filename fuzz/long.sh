#!/usr/bin/env bash
# Runs every fuzz target for a long time, all at once, each in a working
# corpus of its own that grows over the run and is kept between runs
# (build-fuzz/long/<target>/corpus; the seeds of fuzz/corpus/<target>/ are
# read too). Findings are copied to build-fuzz-findings/<target>/.
#   fuzz/long.sh DURATION [TARGET...]   DURATION in seconds, or with a suffix m or h (e.g. 4h)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ]; then
  echo "usage: fuzz/long.sh DURATION [TARGET...]   (e.g. 4h; targets: ace payload config steps manifest script_args rexx)" >&2
  exit 2
fi
case "$1" in
  *h) seconds=$(( ${1%h} * 3600 )) ;;
  *m) seconds=$(( ${1%m} * 60 )) ;;
  *) seconds=$1 ;;
esac
shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(ace payload config steps manifest script_args rexx)
build=${FUZZ_BUILD:-"$root/build-fuzz"}
rss_mb=${FUZZ_RSS_MB:-64}
rexx_rss_mb=${FUZZ_REXX_RSS_MB:-2048}  # the page scripts' target: see fuzz/smoke.sh

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSANITIZE=address -DWERROR=OFF >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-4}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
pids=()
for t in "${targets[@]}"; do
  dir="$build/long/$t"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  seeds=("$root/fuzz/corpus/$t")
  [ "$t" = ace ] && seeds+=("$root/tests/data/ace")
  [ "$t" = rexx ] && seeds+=("$root/examples/demo/pages")
  limit=$rss_mb
  [ "$t" = rexx ] && limit=$rexx_rss_mb
  # -fork keeps going after a finding; each finding lands in artifacts/.
  "$build/bin/fuzz_$t" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb="$limit" \
    -malloc_limit_mb="$limit" -artifact_prefix="$dir/artifacts/" -print_final_stats=1 \
    "$dir/corpus" "${seeds[@]}" >"$dir/log" 2>&1 &
  pids+=($!)
  echo "fuzz_$t: pid $!, log $dir/log"
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
done

found=0
for t in "${targets[@]}"; do
  dir="$build/long/$t"
  n=$(find "$dir/artifacts" -type f | wc -l)
  printf '%-12s %6s corpus files  %s findings\n' "$t" "$(find "$dir/corpus" -type f | wc -l)" "$n"
  if [ "$n" -ne 0 ]; then
    found=1
    mkdir -p "$root/build-fuzz-findings/$t"
    cp "$dir"/artifacts/* "$root/build-fuzz-findings/$t/"
  fi
done
if [ "$found" -ne 0 ] || [ "$status" -ne 0 ]; then
  echo "fuzz: findings kept in build-fuzz-findings/ (reproduce: build-fuzz/bin/fuzz_TARGET FILE)"
  exit 1
fi
echo "fuzz: ${seconds}s, no findings"
