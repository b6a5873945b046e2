#!/bin/sh
# The demo installer end to end, headless with its simulated user, with the
# kernel sandbox off and on (alternating, a fresh machine each run); prints
# the mean times and their ratio. bench/sandbox_demo.sh [runs] [build folder]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
build=${2:-"$root/build"}
cmake --build "$build" --target install_stub mkinstaller demo_files >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/demo_files" "$root/examples/demo" "$work/src" >/dev/null
"$build/bin/mkinstaller" build "$work/src/demo.toml" -o "$work/skyline-install" --stub "$build/bin/install" >/dev/null

# One run; prints its wall time in seconds.
run() {
  rm -rf "$work/machine" "$work/shots"
  mkdir -p "$work/machine/C/OS2/INSTALL" "$work/machine/D/APPS" "$work/machine/D/GAMES" "$work/shots"
  cp "$root/examples/demo/machine/C/CONFIG.SYS" "$work/machine/C/CONFIG.SYS"
  start=$(date +%s.%N)
  (cd "$work" && OS2_SANDBOX=$1 OS2_MACHINE="$work/machine" OS2_FREE_KB_C=1572864 OS2_FREE_KB_D=2097152 \
     OS2_DISPLAY=headless OS2_USER="$root/examples/demo/user.steps" OS2_SCREENSHOTS="$work/shots" \
     OS2_TRANSCRIPT="$work/transcript.txt" ./skyline-install >/dev/null 2>&1) || {
    echo "sandbox demo: the installer failed with the sandbox $1" >&2
    exit 1
  }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

off=0
on=0
i=0
while [ "$i" -lt "$runs" ]; do
  off=$(awk -v a="$off" -v b="$(run off)" 'BEGIN { printf "%.6f", a + b }')
  on=$(awk -v a="$on" -v b="$(run on)" 'BEGIN { printf "%.6f", a + b }')
  i=$((i + 1))
done
echo "$off $on $runs" | awk -v m="load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores" \
  '{ printf "sandbox demo: off %.3f s, on %.3f s (mean of %d): on/off %.3f, shown; %s\n", $1/$3, $2/$3, $3, $2/$1, m }'
