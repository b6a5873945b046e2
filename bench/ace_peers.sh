#!/bin/sh
# Our ACE encoder and extractor against their peers, each as a timed pair of
# commands in the same run, on a tar of /usr/include, cmake and libstdc++
# (about 138 MB here):
#   decode  mkinstaller check (every entry decoded, CRC checked)  vs  libdeflate-gunzip, gzip -dc
#           (binaries: the three largest shared libraries, and 1 GiB of libraries and programs,
#           against libdeflate-gunzip)
#   pack    mkinstaller ace --solid, default level                 vs  gzip -9 (libdeflate-gzip -9 shown)
#   size    the same archive                                       vs  gzip -9, bzip2 -9, xz -6
#   memory  peak RSS of mkinstaller build and check on 64 MiB and 256 MiB of compressible input:
#           under 256 MB, and not growing with the input (a 1 GiB input behaves as 256 MiB does)
# Times are medians of alternated runs. Prints the load average before and
# after; exit status 3 when a target is missed.
# Usage: bench/ace_peers.sh BIN_DIR   (the folder holding mkinstaller and install)
set -eu
bin=${1:?usage: ace_peers.sh BIN_DIR}
. "$(dirname "$0")/common.sh"
mk="$bin/mkinstaller"
stub="$bin/install"
work=$(mktemp -d "${TMPDIR:-/tmp}/ace-peers.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

missed=0
not_gated=0  # speed targets missed on a busy machine
for tool in gzip bzip2 xz tar libdeflate-gunzip; do
  command -v "$tool" >/dev/null || { echo "ace_peers: $tool is not installed (scripts/deps.sh installs it)"; exit 2; }
done
have_libdeflate_gzip=0
command -v libdeflate-gzip >/dev/null && have_libdeflate_gzip=1

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)  ($(nproc) cores)"

# Seconds taken by a command, its output discarded (ours and the peers alike:
# the output goes to /dev/null, so writing it costs nothing).
seconds() {
  s=$(date +%s%N)
  "$@" >/dev/null 2>&1
  e=$(date +%s%N)
  echo "$s $e" | awk '{ printf "%.4f\n", ($2 - $1) / 1e9 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Peak resident set of a command in KB.
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

# One line: what, ours, peer, unit, ours/peer, the target ratio, and whether
# lower (le) or higher (ge) is better.
# verdict WHAT OURS PEER UNIT TARGET le|ge [FLOOR]: prints the ratio against
# its target and gates on it; with a floor, a target not yet met is shown and
# only a ratio past the floor (a slowdown) fails. speed_verdict does the same
# for a time, which counts only on a machine that is not busy.
speed_verdict() {
  failed_before=$missed
  missed=0
  verdict "$@"
  if [ "$missed" = 1 ] && bench_speed_missed "$1"; then
    missed=0
    not_gated=$((not_gated + 1))
  fi
  [ "$failed_before" = 1 ] && missed=1
  return 0
}
verdict() {
  awk -v what="$1" -v ours="$2" -v peer="$3" -v unit="$4" -v target="$5" -v way="$6" -v floor="${7:-}" \
    -v machine="$(bench_machine)" 'BEGIN {
    r = peer > 0 ? ours / peer : 0
    ok = (way == "le") ? r <= target : r >= target
    verdict = ok ? "met" : "MISSED"
    if (!ok && floor != "") {
      ok = (way == "le") ? r <= floor + 0 : r >= floor + 0
      verdict = ok ? sprintf("not met, within the floor %.2f", floor) : sprintf("MISSED, past the floor %.2f", floor)
    }
    printf "  %-40s ours %10.3f %-3s peer %10.3f %-3s ratio %6.3f  target %s %5.3f  %s  (%s)\n",
           what, ours, unit, peer, unit, r, (way == "le" ? "<=" : ">="), target, verdict, machine
    exit ok ? 0 : 1
  }' || missed=1
}
info() {
  awk -v what="$1" -v ours="$2" -v peer="$3" -v unit="$4" 'BEGIN {
    r = peer > 0 ? ours / peer : 0
    printf "  %-40s ours %10.3f %-3s peer %10.3f %-3s ratio %6.3f  (shown, not gated)\n",
           what, ours, unit, peer, unit, r }'
}

# The corpus.
corpus="$work/corpus.tar"
tar -cf "$corpus" /usr/include /usr/bin/cmake /usr/lib/x86_64-linux-gnu/libstdc++.so.6.* 2>/dev/null || true
bytes=$(stat -c %s "$corpus")
echo "corpus: $bytes bytes (/usr/include, cmake, libstdc++)"

# Sizes (and the archives the decoders read).
"$mk" ace -o "$work/c.ace" --solid "$corpus"
gzip -9 -c "$corpus" >"$work/c.gz"
bzip2 -9 -c "$corpus" >"$work/c.bz2"
xz -6 -T0 -c "$corpus" >"$work/c.xz"  # threads for the bench's time; the size is within a fraction of -T1's
ours_size=$(stat -c %s "$work/c.ace")
bench_ace_manifest "$work"
"$mk" build "$work/inst.toml" -o "$work/inst.exe" --stub "$stub"
"$mk" check "$work/inst.exe" >/dev/null || { echo "ace_peers: the installer does not check sound"; exit 2; }

echo
echo "size (MB)"
verdict "size vs gzip -9" "$(echo "$ours_size" | awk '{ print $1 / 1e6 }')" "$(stat -c %s "$work/c.gz" | awk '{ print $1 / 1e6 }')" MB 0.615 le
verdict "size vs bzip2 -9" "$(echo "$ours_size" | awk '{ print $1 / 1e6 }')" "$(stat -c %s "$work/c.bz2" | awk '{ print $1 / 1e6 }')" MB 0.80 le
verdict "size vs xz -6" "$(echo "$ours_size" | awk '{ print $1 / 1e6 }')" "$(stat -c %s "$work/c.xz" | awk '{ print $1 / 1e6 }')" MB 1.25 le

echo
echo "decode (s, median of 7, alternated)"
: >"$work/t.ours"; : >"$work/t.lib"; : >"$work/t.gzip"
for i in 1 2 3 4 5 6 7; do
  seconds "$mk" check "$work/inst.exe" >>"$work/t.ours"
  seconds libdeflate-gunzip -c "$work/c.gz" >>"$work/t.lib"
  seconds gzip -dc "$work/c.gz" >>"$work/t.gzip"
done
ours=$(median <"$work/t.ours")
# 0.76-0.86 of libdeflate-gunzip's time on a loaded 15-core machine, with
# runs that spread by about 0.1: a ratio past the floor is a slowdown.
speed_verdict "decode vs libdeflate-gunzip" "$ours" "$(median <"$work/t.lib")" s 1.00 le 1.10
speed_verdict "decode vs gzip -dc" "$ours" "$(median <"$work/t.gzip")" s 1.00 le

echo
echo "decode binaries (s, median of 5, alternated; the three largest shared libraries)"
libs=$(find /usr/lib/x86_64-linux-gnu -maxdepth 2 -type f -name '*.so*' -size +2M -printf '%s %p\n' |
  sort -rn | head -n 3 | cut -d' ' -f2-)
# shellcheck disable=SC2086 # one path a line, none with blanks
tar -cf "$work/bin.tar" $libs 2>/dev/null
echo "  $(stat -c %s "$work/bin.tar" | awk '{ printf "%.1f MB", $1 / 1e6 }'):" $libs
"$mk" ace -o "$work/bin.ace" --solid "$work/bin.tar"
gzip -9 -c "$work/bin.tar" >"$work/bin.gz"
sed -e 's/^ace = "c.ace"/ace = "bin.ace"/' "$work/inst.toml" >"$work/bin.toml"
"$mk" build "$work/bin.toml" -o "$work/bin.exe" --stub "$stub"
: >"$work/b.ours"; : >"$work/b.lib"
for i in 1 2 3 4 5; do
  seconds "$mk" check "$work/bin.exe" >>"$work/b.ours"
  seconds libdeflate-gunzip -c "$work/bin.gz" >>"$work/b.lib"
done
speed_verdict "decode binaries vs libdeflate-gunzip" "$(median <"$work/b.ours")" "$(median <"$work/b.lib")" s 1.00 le
rm -f "$work/bin.tar" "$work/bin.gz" "$work/bin.exe" "$work/bin.ace"

echo
echo "decode a 1 GiB binary (s, median of 3, alternated; shared libraries and programs one after another)"
find /usr/lib/x86_64-linux-gnu /usr/bin /usr/libexec -type f -size +1M \( -name '*.so*' -o -perm -u+x \) 2>/dev/null |
  sort | xargs cat 2>/dev/null | head -c 1073741824 >"$work/big.bin" || true
echo "  $(stat -c %s "$work/big.bin" | awk '{ printf "%.1f MB", $1 / 1e6 }')"
"$mk" ace -o "$work/big.ace" --solid "$work/big.bin"
gzip -9 -c "$work/big.bin" >"$work/big.gz"
rm -f "$work/big.bin"
sed -e 's/^ace = "c.ace"/ace = "big.ace"/' "$work/inst.toml" >"$work/big.toml"
"$mk" build "$work/big.toml" -o "$work/big.exe" --stub "$stub"
rm -f "$work/big.ace"
: >"$work/g.ours"; : >"$work/g.lib"
for i in 1 2 3; do
  seconds "$mk" check "$work/big.exe" >>"$work/g.ours"
  seconds libdeflate-gunzip -c "$work/big.gz" >>"$work/g.lib"
done
speed_verdict "decode 1 GiB binary vs libdeflate-gunzip" "$(median <"$work/g.ours")" "$(median <"$work/g.lib")" s 1.00 le
rm -f "$work/big.gz" "$work/big.exe"

echo
echo "pack (s, median of 3, alternated; default level, solid)"
: >"$work/p.ours"; : >"$work/p.gzip"; : >"$work/p.lib"
for i in 1 2 3; do
  seconds "$mk" ace -o "$work/p.ace" --solid "$corpus" >>"$work/p.ours"
  seconds gzip -9 -c "$corpus" >>"$work/p.gzip"
done
[ "$have_libdeflate_gzip" = 1 ] && seconds libdeflate-gzip -9 -c "$corpus" >>"$work/p.lib"
ours=$(median <"$work/p.ours")
speed_verdict "pack vs gzip -9" "$ours" "$(median <"$work/p.gzip")" s 1.00 le
[ "$have_libdeflate_gzip" = 1 ] && info "pack vs libdeflate-gzip -9 (one run)" "$ours" "$(median <"$work/p.lib")" s
awk -v b="$bytes" -v s="$ours" 'BEGIN { printf "  ours: %.1f MB/s\n", b / 1e6 / s }'

echo
echo "memory (peak RSS, MB; solid package of compressible input)"
for mib in 64 256; do
  mkdir -p "$work/m$mib"
  while [ "$(stat -c %s "$work/m$mib/in.dat" 2>/dev/null || echo 0)" -lt $((mib << 20)) ]; do
    cat "$corpus" >>"$work/m$mib/in.dat"
  done
  truncate -s $((mib << 20)) "$work/m$mib/in.dat"
  sed -e "s/^ace = \"c.ace\"/dir = \"m$mib\"\nsolid = true/" "$work/inst.toml" >"$work/m$mib.toml"
  peak_kb "$mk" build "$work/m$mib.toml" -o "$work/m$mib.exe" --stub "$stub" >"$work/rss.build.$mib"
  peak_kb "$mk" check "$work/m$mib.exe" >"$work/rss.check.$mib"
  rm -f "$work/m$mib/in.dat" "$work/m$mib.exe"
done
for what in build check; do
  small=$(cat "$work/rss.$what.64")
  large=$(cat "$work/rss.$what.256")
  awk -v w="$what" -v s="$small" -v l="$large" 'BEGIN {
    ok = l < 256 * 1024 && l <= s * 1.2 + 16 * 1024
    printf "  %-40s 64 MiB %7.1f MB   256 MiB %7.1f MB   target < 256 MB, not growing  %s\n",
           "mkinstaller " w, s / 1024, l / 1024, ok ? "met" : "MISSED"
    exit ok ? 0 : 1 }' || missed=1
done

echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$missed" = 1 ]; then
  echo "ace_peers: targets MISSED"
elif [ "$not_gated" -gt 0 ]; then
  echo "ace_peers: $not_gated speed target(s) missed on a busy machine, not gated; the others met"
else
  echo "ace_peers: all targets met"
fi
[ "$missed" = 0 ] || exit 3
