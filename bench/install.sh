#!/bin/bash
# Install speed against tar: packs a large tree (a copy of /usr/include, or
# generated files where it is missing) into an installer, runs the installer
# headless on a fresh machine and `tar -xzf` of the same tree into a fresh
# folder, alternating, and prints files/s, MB/s, the ratio (tar's time over
# ours: >= 1.0 means as fast as tar) and the installer's peak RSS.
#
#   bench/install.sh [runs]     (default 3; BUILD=dir for another build folder)
#
# The target is as fast as tar (1.0); today 1.2 on 15 cores and on 2. The
# gate is a floor of 0.85 under it, the noise of a shared machine: exit 1
# under the floor on a machine with 2 cores or more whose load is below its
# core count; an overloaded machine only prints.
#
# A signed copy of the installer is checked beside each install with the
# stub's own check (the same code through `mkinstaller verify`): its share of
# the install time, with a target of at most a tenth, gated the same way.
# The installs themselves run the unsigned installer, as against tar before.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-"$root/build"}
runs=${1:-3}
target=1.0
floor=0.85
check_target=0.10

# The default build, brought up to date (another build folder is used as it is).
if [ -z "${BUILD:-}" ]; then
  (cd "$root" && cmake --preset default >/dev/null &&
    cmake --build --preset default -j6 --target install_stub mkinstaller >/dev/null)
fi

# KEEP=1 keeps the work folder (the installer, the tree, the machine) for profiling.
work=$(mktemp -d "${TMPDIR:-/tmp}/install-bench-XXXXXX")
if [ -n "${KEEP:-}" ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi
src=$work/src
mkdir -p "$src/pages" "$src/files"

# The tree: /usr/include as it is (names an OS/2 path can hold), else
# 8,000 generated text files of some 16 KB in nested folders.
if [ -d /usr/include ] && [ "$(find /usr/include -type f | head -n 2000 | wc -l)" -ge 2000 ]; then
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
call inst_exit
EOF
printf 'timeout 300\nwait "Installing"\n' >"$work/user.steps"

"$build/bin/mkinstaller" build "$src/bench.toml" -o "$work/bench-install" >/dev/null
"$build/bin/mkinstaller" keygen "$work/bench" >/dev/null
cp "$work/bench-install" "$work/bench-signed"
"$build/bin/mkinstaller" sign "$work/bench-signed" --key "$work/bench.key"
(cd "$src/files" && tar -czf "$work/files.tar.gz" .)

now() { date +%s.%N; }
rss_file=$work/rss
run_install() {
  local machine=$work/machine
  rm -rf "$machine"
  mkdir -p "$machine/C/OS2/INSTALL"
  local start end code
  start=$(now)
  set +e
  (cd "$work" && OS2_MACHINE=$machine OS2_DISPLAY=headless OS2_USER=$work/user.steps \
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

run_check() {
  local start end
  start=$(now)
  "$build/bin/mkinstaller" verify "$work/bench-signed" --trust "$work/bench.pub" >/dev/null
  end=$(now)
  echo "$end - $start" | bc
}

best_install=
best_tar=
best_check=
peak_rss=0
for ((i = 1; i <= runs; i++)); do
  t=$(run_tar)
  s=$(run_install)
  rss=$(tail -n 1 "$rss_file")
  [ "$rss" -gt "$peak_rss" ] && peak_rss=$rss
  c=$(run_check)
  printf 'run %d: install %.3f s, tar -xzf %.3f s, signature check %.3f s\n' "$i" "$s" "$t" "$c"
  if [ -z "$best_check" ] || [ "$(echo "$c < $best_check" | bc)" -eq 1 ]; then best_check=$c; fi
  if [ -z "$best_install" ] || [ "$(echo "$s < $best_install" | bc)" -eq 1 ]; then best_install=$s; fi
  if [ -z "$best_tar" ] || [ "$(echo "$t < $best_tar" | bc)" -eq 1 ]; then best_tar=$t; fi
done

cores=$(nproc)
load=$(cut -d' ' -f1 /proc/loadavg)
awk -v f="$files" -v b="$bytes" -v s="$best_install" -v t="$best_tar" -v rss="$peak_rss" \
  -v load="$load" -v cores="$cores" -v target="$target" -v c="$best_check" -v check_target="$check_target" 'BEGIN {
  printf "install: %d files, %.1f MB (best of the runs)\n", f, b / 1e6
  printf "  installer  %.3f s  %7.0f files/s  %6.1f MB/s  peak RSS %.1f MB\n", s, f / s, b / 1e6 / s, rss / 1024
  printf "  tar -xzf   %.3f s  %7.0f files/s  %6.1f MB/s\n", t, f / t, b / 1e6 / t
  printf "  ratio (tar time / installer time) %.2f, target >= %.1f; load %s on %d cores\n", t / s, target, load, cores
  printf "  signature check %.3f s: %.3f of the install time, target <= %.2f\n", c, c / s, check_target
}'
check_met=$(echo "$best_check / $best_install <= $check_target" | bc -l)
if [ "$check_met" -ne 1 ]; then
  if [ "$cores" -ge 2 ] && [ "$(echo "$load < $cores" | bc -l)" -eq 1 ]; then
    echo "  signature check over its target"
    exit 1
  fi
  echo "  signature check over its target on an overloaded machine: not counted"
fi
met=$(echo "$best_tar / $best_install >= $target" | bc -l)
if [ "$met" -eq 1 ]; then
  echo "  target met"
  exit 0
fi
above_floor=$(echo "$best_tar / $best_install >= $floor" | bc -l)
if [ "$above_floor" -eq 1 ]; then
  echo "  target not met, within the floor of $floor"
  exit 0
fi
if [ "$cores" -ge 2 ] && [ "$(echo "$load < $cores" | bc -l)" -eq 1 ]; then
  echo "  below the floor of $floor: slower than tar"
  exit 1
fi
echo "  below the floor on an overloaded machine: not counted"
exit 0
