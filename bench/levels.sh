#!/bin/sh
# Each level's size against xz and zstd with the decoder's window (1 MiB),
# on two tars of /usr/include: as it is, and the header tree with its links
# followed (tar -h: the files as an install lays them down). Ours is
# mkinstaller ace --solid --level N on all cores, against
# `xz --lzma2=preset=6,dict=1MiB -T1`, `xz -9e` with the same dictionary and
# `zstd -19 --zstd=wlog=20`. The target, on both: the highest level at or
# under the 1 MiB xz -6's size, in no more than that xz's time. Sizes gate
# (exit status 3 when missed); the time counts only on a machine that is not
# busy (bench/common.sh). Times here are single runs; farm-bench pairs give
# the figures to quote (docs/packing.md).
# Every archive is also put into an installer and decoded by our extractor
# (mkinstaller check: each entry's CRC); one that does not decode fails the
# run (exit status 2).
#   bench/levels.sh BIN_DIR   (the folder holding mkinstaller and install)
set -eu
bin=${1:?usage: levels.sh BIN_DIR}
. "$(dirname "$0")/common.sh"
mk="$bin/mkinstaller"
stub="$bin/install"
for tool in xz zstd tar; do
  command -v "$tool" >/dev/null || { echo "levels: $tool is not installed (scripts/deps.sh installs it)"; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/levels.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# seconds_of FILE COMMAND...: runs the command, its output in FILE; prints the seconds.
seconds_of() {
  out=$1
  shift
  s=$(date +%s%N)
  "$@" >"$out"
  e=$(date +%s%N)
  echo "$s $e" | awk '{ printf "%.3f\n", ($2 - $1) / 1e9 }'
}
size_of() { stat -c %s "$1"; }

bench_ace_manifest "$work"
# decodes ACE: succeeds when the archive, in an installer, checks sound.
decodes() {
  mv "$1" "$work/c.ace"
  ok=0
  "$mk" build "$work/inst.toml" -o "$work/inst.exe" --stub "$stub" >/dev/null &&
    "$mk" check "$work/inst.exe" >/dev/null || ok=1
  rm -f "$work/c.ace" "$work/inst.exe"
  return $ok
}

status=0
# series CORPUS WHAT: the peers and every level on one tar; sets status.
series() {
  corpus=$1
  echo "levels: $2, $(stat -c %s "$corpus" | awk '{ printf "%.1f MB", $1 / 1e6 }'); $(bench_machine)"
  xz6_s=$(seconds_of "$work/x6.xz" xz --lzma2=preset=6,dict=1MiB -T1 -c "$corpus")
  xz9_s=$(seconds_of "$work/x9.xz" xz --lzma2=preset=9e,dict=1MiB -T1 -c "$corpus")
  zstd_s=$(seconds_of "$work/z.zst" zstd -19 --zstd=wlog=20 -q -c "$corpus")
  xz6=$(size_of "$work/x6.xz")
  xz9=$(size_of "$work/x9.xz")
  zst=$(size_of "$work/z.zst")
  rm -f "$work/x6.xz" "$work/x9.xz" "$work/z.zst"
  awk -v a="$xz6" -v at="$xz6_s" -v b="$xz9" -v bt="$xz9_s" -v c="$zst" -v ct="$zstd_s" 'BEGIN {
    printf "  %-34s %9.2f MB  %7.2f s\n", "xz -6, 1 MiB dictionary, 1 thread", a / 1e6, at
    printf "  %-34s %9.2f MB  %7.2f s\n", "xz -9e, 1 MiB dictionary", b / 1e6, bt
    printf "  %-34s %9.2f MB  %7.2f s\n", "zstd -19, 1 MiB window", c / 1e6, ct }'

  level=1
  top=0
  top_s=0
  top_size=0
  while :; do
    if ! t=$(seconds_of /dev/null "$mk" ace -o "$work/l$level.ace" --solid --level "$level" "$corpus" 2>/dev/null); then
      break  # past the highest level
    fi
    size=$(size_of "$work/l$level.ace")
    awk -v l="$level" -v s="$size" -v t="$t" -v x="$xz6" -v y="$xz9" -v z="$zst" -v m="$(bench_machine)" 'BEGIN {
      printf "  level %d %26s %9.2f MB  %7.2f s   vs xz -6 %.3f  xz -9e %.3f  zstd -19 %.3f  (%s)\n",
             l, "", s / 1e6, t, s / x, s / y, s / z, m }'
    top=$level
    top_s=$t
    top_size=$size
    if ! decodes "$work/l$level.ace"; then
      echo "  level $level: the archive does not decode to its input"
      status=2
    fi
    level=$((level + 1))
  done
  if [ "$top" = 0 ]; then
    echo "levels: mkinstaller packed nothing"
    status=2
    return
  fi

  echo "targets ($2, level $top)"
  if awk -v s="$top_size" -v x="$xz6" 'BEGIN { exit s <= x ? 0 : 1 }'; then
    size_verdict=met
  else
    size_verdict=MISSED
    status=3
  fi
  if awk -v t="$top_s" -v x="$xz6_s" 'BEGIN { exit t <= x ? 0 : 1 }'; then
    time_verdict=met
  else
    time_verdict=MISSED
    bench_speed_missed "level $top's time" || status=3
  fi
  awk -v s="$top_size" -v x="$xz6" -v t="$top_s" -v xt="$xz6_s" -v sv="$size_verdict" -v tv="$time_verdict" \
    -v m="$(bench_machine)" 'BEGIN {
    printf "  size vs xz -6 (1 MiB)   ratio %.3f  target <= 1.000  %s  (%s)\n", s / x, sv, m
    printf "  time vs xz -6 (1 MiB)   ratio %.3f  target <= 1.000  %s  (%s)\n", t / xt, tv, m }'
}

tar -cf "$work/include.tar" -C /usr include 2>/dev/null || true
series "$work/include.tar" "a tar of /usr/include"
rm -f "$work/include.tar"
tar -chf "$work/tree.tar" -C /usr include 2>/dev/null || true
series "$work/tree.tar" "the header tree, links followed (tar -h)"
exit $status
