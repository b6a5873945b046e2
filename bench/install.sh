#!/bin/bash
# Install speed against tar and cp: packs a tree into an installer, runs the
# installer headless on a fresh machine, `tar -xzf` of the same tree and
# `cp -r` of it into fresh folders, alternating, and prints files/s, MB/s,
# the ratios (the peer's time over ours: >= 1.0 means as fast as the peer)
# and the installer's peak RSS. The closing page shows a message box; the
# installer runs twice a round: with no step left (the unattended user
# presses its OK) and with a step `answer "done" "OK"` waiting for it the
# whole install, whose cost is the ratio of the two times, pair by pair
# (target <= 1.05 for the median; gated only where every pair misses it).
#
#   bench/install.sh [--quick | --files N] [runs]   (default 3, 7 with --quick; BUILD=dir for another build folder)
#
# The tree is a copy of /usr/include (else 8,000 generated files of 16 KB):
# its target is as fast as tar (1.0), gated at a floor of 0.85 under it (the
# noise of a shared machine), and within 1.2x of cp -r's time (a ratio of
# 0.83; shown, not gated: the decoding alone takes longer than cp's copy).
# --files N generates N small files of 256 B-4 KB instead (the scaling
# series: target at tar's time, shown, not gated; no pending-step runs);
# --quick is 2,000 of them with the pending-step runs, for CI. Speed gates
# count only on a machine that is not busy (bench/common.sh).
#
# A signed copy of the installer is checked beside each install with the
# stub's own check (the same code through `mkinstaller verify`), against
# `sha512sum` of the same file: the check is one pass of the SHA-512 that
# Ed25519ph signs. Its share of the install time (target at most a tenth) and
# its ratio to that peer (target at or under it) are shown, not gated: the
# share rises as the install gets faster, since the hash cannot, and on a
# small installer both programs' start-up outweighs the hash. The installs
# run the unsigned installer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=${BUILD:-"$root/build"}
small=0     # generated small files instead of the header tree
pending=1   # the runs with a step pending
case "${1:-}" in
  --quick)
    small=2000
    quick_runs=7  # small installs vary more: more pairs
    shift
    ;;
  --files)
    small=${2:?--files needs a number of files}
    pending=0
    shift 2
    ;;
esac
runs=${1:-${quick_runs:-3}}
target=1.0
floor=0.85
cp_target=0.83
pending_target=1.05
check_share_target=0.10
check_target=1.0

# The default build, brought up to date (another build folder is used as it is).
if [ -z "${BUILD:-}" ]; then
  (cd "$root" && cmake --preset default >/dev/null &&
    cmake --build --preset default -j4 --target install_stub mkinstaller >/dev/null)
fi

# KEEP=1 keeps the work folder (the installer, the tree, the machine) for profiling.
work=$(mktemp -d "${TMPDIR:-/tmp}/install-bench-XXXXXX")
if [ -n "${KEEP:-}" ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi
src=$work/src
mkdir -p "$src/pages" "$src/files"

# The tree: generated small files, /usr/include as it is (names an OS/2
# path can hold), else 8,000 generated text files of some 16 KB in nested
# folders.
if [ "$small" -gt 0 ]; then
  awk -v dir="$src/files" -v n="$small" 'BEGIN {
    srand(11)
    for (i = 0; i < n; i++) {
      d = sprintf("%s/D%03d/S%02d", dir, int(i / 1000), int(i / 100) % 10)
      if (!(d in made)) { system("mkdir -p " d); made[d] = 1 }
      f = sprintf("%s/F%06d.TXT", d, i)
      size = 256 + int(rand() * 3841)
      for (b = 0; b < size; b += 40) printf "%06d %08x some text to compress\n", b, int(rand() * 2^31) > f
      close(f)
    }
  }'
elif [ -d /usr/include ] && [ "$(find /usr/include -type f | head -n 2000 | wc -l)" -ge 2000 ]; then
  cp -rL /usr/include/. "$src/files/" 2>/dev/null || true
  find "$src/files" -name '*[<>:\"|?*\\]*' -exec rm -rf {} + 2>/dev/null || true
  # Names that differ only in case are one name on the machine: keep one.
  (cd "$src/files" && find . -type f | sort | awk '{ k = tolower($0); if (k in seen) print; seen[k] = 1 }' |
    while IFS= read -r dup; do rm -f "$dup"; done)
else
  awk -v dir="$src/files" 'BEGIN {
    srand(7)
    for (i = 0; i < 8000; i++) {
      d = sprintf("%s/D%02d/S%02d", dir, i % 40, (i / 40) % 10)
      if (!(d in made)) { system("mkdir -p " d); made[d] = 1 }
      f = sprintf("%s/F%05d.TXT", d, i)
      for (j = 0; j < 300; j++) printf "line %d of file %d: %08x %s\n", j, i, int(rand() * 2^31), "text that compresses" > f
      close(f)
    }
  }'
fi
files=$(find "$src/files" -type f | wc -l)
bytes=$(find "$src/files" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')

cat >"$src/bench.toml" <<'EOF'
application = "Bench"
version     = "1.0"
title       = "Bench Setup"
path        = 'C:\BENCH'

[[archive]]
name = "scripts"
dir  = "pages"

[[archive]]
name = "Files"
dir  = "files"
EOF
cat >"$src/pages/page1.cmd" <<'EOF'
/* One page: the only package, a slider, the install, then the end. */
call inst_packages
w = zt_window_new(HWND_DESKTOP, 'Installing', ZT_FCF_TITLEBAR + ZT_FCF_DLGBORDER)
v = zt_box_new(BOXVERT, 4)
call zt_box_pack_start w, v, 0, 0, 1, 1, 0
t = zt_text_new('Preparing', 1)
call zt_box_pack_start v, t, 300, 30, 1, 0, 4
s = zt_slider_new(2)
call zt_box_pack_start v, s, 300, 30, 1, 0, 4
call inst_setwindow w
call inst_setslider s, t
call zt_window_set_pos_size w, 150, 300, 400, 150
call zt_window_show w
call inst_start 'done.cmd'
return 0
EOF
cat >"$src/pages/done.cmd" <<'EOF'
call inst_mesg 'done'
call inst_exit
EOF
printf 'timeout 300\nwait "Installing"\n' >"$work/user.steps"
printf 'timeout 300\nwait "Installing"\nanswer "done" "OK"\n' >"$work/pending.steps"

"$build/bin/mkinstaller" build "$src/bench.toml" -o "$work/bench-install" >/dev/null
(cd "$src/files" && tar -czf "$work/files.tar.gz" .)
"$build/bin/mkinstaller" keygen "$work/bench" >/dev/null
cp "$work/bench-install" "$work/bench-signed"
"$build/bin/mkinstaller" sign "$work/bench-signed" --key "$work/bench.key"

now() { date +%s.%N; }
rss_file=$work/rss
# run_install STEPS-FILE: prints the seconds taken.
run_install() {
  local steps=$1
  local machine=$work/machine
  rm -rf "$machine"
  mkdir -p "$machine/C/OS2/INSTALL"
  local start end code
  start=$(now)
  set +e
  (cd "$work" && OS2_MACHINE=$machine OS2_DISPLAY=headless OS2_USER=$steps \
    /usr/bin/time -f %M -o "$rss_file" ./bench-install >/dev/null 2>&1)
  code=$?
  set -e
  end=$(now)
  local got
  got=$(find "$machine/C/BENCH" -type f 2>/dev/null | wc -l)
  if [ "$code" -ne 0 ] || [ "$got" -ne "$files" ]; then
    echo "install run failed: exit $code, $got of $files files" >&2
    exit 2
  fi
  echo "$end - $start" | bc
}
run_tar() {
  local out=$work/tar-out
  rm -rf "$out"
  mkdir -p "$out"
  local start end
  start=$(now)
  tar -xzf "$work/files.tar.gz" -C "$out"
  end=$(now)
  echo "$end - $start" | bc
}
run_cp() {
  local out=$work/cp-out
  rm -rf "$out"
  local start end
  start=$(now)
  cp -r "$src/files" "$out"
  end=$(now)
  echo "$end - $start" | bc
}
run_check() {
  local start end
  start=$(now)
  "$build/bin/mkinstaller" verify "$work/bench-signed" --trust "$work/bench.pub" >/dev/null
  end=$(now)
  echo "$end - $start" | bc
}
run_hash() {
  local start end
  start=$(now)
  sha512sum "$work/bench-signed" >/dev/null
  end=$(now)
  echo "$end - $start" | bc
}
# The smaller of two times.
least() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc)" -eq 1 ]; then echo "$2"; else echo "$1"; fi; }

best_install=
best_pending=
pair_ratios=  # pending / no step pending, run by run
best_tar=
best_cp=
best_check=
best_hash=
peak_rss=0
for ((i = 1; i <= runs; i++)); do
  t=$(run_tar)
  c=$(run_cp)
  s=$(run_install "$work/user.steps")
  rss=$(tail -n 1 "$rss_file")
  [ "$rss" -gt "$peak_rss" ] && peak_rss=$rss
  p=
  if [ "$pending" = 1 ]; then
    p=$(run_install "$work/pending.steps")
    best_pending=$(least "$best_pending" "$p")
    pair_ratios="$pair_ratios $(echo "$p / $s" | bc -l)"
  fi
  k=$(run_check)
  best_check=$(least "$best_check" "$k")
  h=$(run_hash)
  best_hash=$(least "$best_hash" "$h")
  printf 'run %d: install %.3f s, %star -xzf %.3f s, cp -r %.3f s, signature check %.3f s, sha512sum %.3f s\n' \
    "$i" "$s" "${p:+$(printf 'with a step pending %.3f s, ' "$p")}" "$t" "$c" "$k" "$h"
  best_install=$(least "$best_install" "$s")
  best_tar=$(least "$best_tar" "$t")
  best_cp=$(least "$best_cp" "$c")
done

awk -v f="$files" -v b="$bytes" -v s="$best_install" -v t="$best_tar" -v c="$best_cp" -v rss="$peak_rss" \
  -v machine="$(bench_machine)" -v target="$target" -v cpt="$([ "$small" -gt 0 ] && echo shown || echo "target >= $cp_target, shown")" 'BEGIN {
  printf "install: %d files, %.1f MB (best of the runs)\n", f, b / 1e6
  printf "  installer  %.3f s  %7.0f files/s  %6.1f MB/s  peak RSS %.1f MB\n", s, f / s, b / 1e6 / s, rss / 1024
  printf "  tar -xzf   %.3f s  %7.0f files/s  %6.1f MB/s\n", t, f / t, b / 1e6 / t
  printf "  cp -r      %.3f s  %7.0f files/s  %6.1f MB/s\n", c, f / c, b / 1e6 / c
  printf "  ratio (tar time / installer time) %.2f, target >= %.2f; %s\n", t / s, target, machine
  printf "  ratio (cp time / installer time)  %.2f, %s; %s\n", c / s, cpt, machine
}'
status=0
if [ "$small" -gt 0 ]; then
  met=$(echo "$best_tar / $best_install >= $target" | bc -l)
  echo "  tar: $([ "$met" -eq 1 ] && echo "target met" || echo "target not met"); shown, not gated on small files"
elif [ "$(echo "$best_tar / $best_install >= $target" | bc -l)" -eq 1 ]; then
  echo "  tar: target met"
elif [ "$(echo "$best_tar / $best_install >= $floor" | bc -l)" -eq 1 ]; then
  echo "  tar: target not met, within the floor of $floor"
elif ! bench_speed_missed "tar's floor of $floor"; then
  echo "  tar: below the floor of $floor: slower than tar"
  status=1
fi
if [ "$pending" = 1 ]; then
  # The gate is the least of the pairs: an install of this size varies by
  # more than the target's 5 % from run to run, so only a slowdown that
  # every pair shows counts; the median is shown.
  read -r pending_median pending_least < <(echo "$pair_ratios" | tr ' ' '\n' | grep . | sort -g |
    awk '{ r[NR] = $1 } END { print (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2), r[1] }')
  awk -v p="$best_pending" -v m="$pending_median" -v l="$pending_least" -v pt="$pending_target" \
    -v machine="$(bench_machine)" 'BEGIN {
    printf "  pending    %.3f s  with a step waiting for the closing box the whole install\n", p
    printf "  ratio (pending / no step pending) median %.3f, least %.3f of the pairs, target <= %.2f; %s\n", m, l, pt,
      machine }'
  if [ "$(echo "$pending_median <= $pending_target" | bc -l)" -eq 1 ]; then
    echo "  pending step: target met"
  elif [ "$(echo "$pending_least <= $pending_target" | bc -l)" -eq 1 ]; then
    echo "  pending step: target missed by the median, not by every pair: within the noise, not gated"
  elif ! bench_speed_missed "a pending step's $pending_target"; then
    echo "  pending step: target missed in every pair: a waiting step slows the install"
    status=1
  fi
fi
awk -v k="$best_check" -v h="$best_hash" -v s="$best_install" -v kt="$check_target" -v st="$check_share_target" \
  -v machine="$(bench_machine)" 'BEGIN {
  printf "  signature check %.3f s, %.3f of the install time, target <= %.2f, %s; %s\n", k, k / s, st,
    (k / s <= st ? "met" : "missed"), machine
  printf "  ratio (check / sha512sum of the file) %.2f, target <= %.2f, %s; %s\n", k / h, kt,
    (k / h <= kt ? "met" : "missed"), machine
  print "  signature check: shown, not gated" }'
exit $status
