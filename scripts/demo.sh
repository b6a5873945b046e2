#!/usr/bin/env bash
# The demo: builds everything, packs the Skyline Editor/2 installer of
# examples/demo, makes a fresh emulated machine under out/demo and runs the
# installer on it: in a live window when there is a display (DISPLAY set),
# otherwise headless with the simulated user of examples/demo/user.steps,
# whose screenshots go to out/demo/screenshots. Then it tells what the
# installation did. Options:
#   --headless             run headless even with a display
#   --update-screenshots   headless, and copy the screenshots over the
#                          README's pictures in docs/screenshots
# Without --update-screenshots the run leaves the source tree as it was.
set -euo pipefail
cd "$(dirname "$0")/.."

headless=0 update=0
for arg in "$@"; do
  case "$arg" in
    --headless) headless=1 ;;
    --update-screenshots) headless=1 update=1 ;;
    *) echo "usage: scripts/demo.sh [--headless] [--update-screenshots]" >&2; exit 2 ;;
  esac
done
scripts/deps.sh

cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"

out=out/demo
machine=$out/machine
mkdir -p "$out"

echo
echo "=== packing the demo installer"
build/bin/demo_files examples/demo "$out/src"
# Signed with the demo's own key (made once, kept in out/demo).
[ -f "$out/skyline.key" ] || build/bin/mkinstaller keygen "$out/skyline"
build/bin/mkinstaller build "$out/src/demo.toml" -o "$out/skyline-install" --sign "$out/skyline.key"
build/bin/mkinstaller verify "$out/skyline-install" --trust "$out/skyline.pub"

# A fresh machine: C: boots OS/2 (CONFIG.SYS, \OS2\INSTALL), D: has room.
rm -rf "$machine"
mkdir -p "$machine/C/OS2/INSTALL" "$machine/D/APPS" "$machine/D/GAMES"
cp examples/demo/machine/C/CONFIG.SYS "$machine/C/CONFIG.SYS"
export OS2_MACHINE=$PWD/$machine
export OS2_FREE_KB_C=1572864 OS2_FREE_KB_D=2097152
export OS2_TRANSCRIPT=$PWD/$out/transcript.txt
rm -f "$OS2_TRANSCRIPT"

shots=$PWD/$out/screenshots
rm -rf "$shots"
mkdir -p "$shots"
if [ -n "${DISPLAY:-}" ] && [ "$headless" -eq 0 ]; then
  echo "=== running the installer in a window on $DISPLAY (close it or finish the pages)"
  export OS2_DISPLAY=x11
  unset OS2_USER
else
  echo "=== running the installer headless with examples/demo/user.steps"
  export OS2_DISPLAY=headless OS2_USER=$PWD/examples/demo/user.steps OS2_SCREENSHOTS=$shots
fi
set +e
(cd "$out" && ./skyline-install)
code=$?
set -e

# ---------------------------------------------------------------------------
echo
echo "=== summary"
stub=$(stat -c %s build/bin/install)
total=$(stat -c %s "$out/skyline-install")
sources=$(find "$out/src/files" "$out/src/pages" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
awk -v t="$total" -v s="$stub" -v src="$sources" 'BEGIN {
  printf "installer      %s: %.1f MB (stub %.0f KB, payload %.1f MB)\n", "'"$out/skyline-install"'", t/1e6, s/1e3, (t-s)/1e6
  printf "compression    %.1f MB of files and pages in %.1f MB of payload: %.0f%%\n", src/1e6, (t-s)/1e6, 100*(t-s)/src
}'

log=$machine/C/OS2/INSTALL/QKINST.LOG
if [ -f "$log" ]; then
  installed=$(grep -c '^<FileInst>' "$log" || true)
  echo "files          $installed installed (log: $log)"
  echo
  echo "--- install log section (one line per <FileInst> shown as a count)"
  tr -d '\r' < "$log" | awk '
    /^<FileInst>/ { if (!n++) first = $0; last = $0; next }
    { if (n) { print "  <FileInst> x " n "   first " substr(first, 12) ", last " substr(last, 12); n = 0 } print "  " $0 }
    END { if (n) print "  <FileInst> x " n "   first " substr(first, 12) ", last " substr(last, 12) }'
else
  echo "files          none: the installer wrote no log"
fi

if [ -f "$machine/C/CONFIG.NST" ]; then
  echo
  echo "--- CONFIG.SYS changes (diff against CONFIG.NST)"
  diff -u <(tr -d '\r' < "$machine/C/CONFIG.NST") <(tr -d '\r' < "$machine/C/CONFIG.SYS") \
    --label CONFIG.NST --label CONFIG.SYS | sed 's/^/  /' || true
fi

objects=$machine/C/OS2/DESKTOP.OBJ
if [ -f "$objects" ]; then
  echo
  echo "--- desktop objects ($objects)"
  sed 's/^/  /' "$objects"
fi

if [ -n "${OS2_USER:-}" ]; then
  echo
  count=$(find "$shots" -name '*.png' | wc -l)
  echo "--- screenshots: $count in $shots"
  if [ "$update" -eq 1 ] && [ "$code" -eq 0 ] && [ "$count" -gt 0 ]; then
    mkdir -p docs/screenshots
    cp "$shots"/[0-9]-*.png docs/screenshots/
    echo "  copied to docs/screenshots/ (the README shows them)"
  fi
  echo "--- transcript: $OS2_TRANSCRIPT"
  tail -n 3 "$OS2_TRANSCRIPT" | sed 's/^/  /'
fi
echo
echo "installer exit code: $code"
echo "installed files:     $machine/D/APPS/SKYLINE"
exit "$code"
