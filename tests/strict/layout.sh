#!/usr/bin/env bash
# The OS/2 structures keep their 32-bit layout: layout.cpp compiles on this
# host and as 32-bit code (-m32), and fails on each planted change of a
# structure in a copy of the headers.
set -u
compiler=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # include dir, width flag -> compiler status, messages in $work/out
  local types=()
  [ "$2" = -m32 ] && types=(-DOS2_TOOLKIT_LONG_TYPES)  # the Toolkit's long ULONG, LONG and BOOL
  "$compiler" -std=c++20 -fsyntax-only -Werror "$2" "${types[@]}" -I"$1" "$source/tests/strict/layout.cpp" \
    > "$work/out" 2>&1
}

for width in -m64 -m32; do
  if ! check "$source/platform/include" $width; then
    echo "FAIL: the structures differ from the 32-bit layout ($width):"; cat "$work/out"; failures=$((failures + 1))
  fi
done

# Each plant: header, the line to change, what it becomes, the build that sees it.
plants=(
  'os2gpi.h|  USHORT idRegistry;||-m64'
  'os2ctl.h|  PSZ32 pszTree;                      // 52: text in tree view|  PSZ32 pszTree;\n  ULONG extra;|-m64'
  'os2pm.h|  ULONG time;|  ULONG time;\n  ULONG extra;|-m32'
  'os2dos.h|  FTIME ftimeCreation;|  FTIME ftimeCreation;\n  USHORT extra;|-m64'
  'os2pm.h|  PSZ pszText;|  PSZ pszText;\n  PSZ pszMore;|-m32'
)
for plant in "${plants[@]}"; do
  IFS='|' read -r header from to width <<< "$plant"
  rm -rf "$work/include" && cp -r "$source/platform/include" "$work/include"
  FROM="$from" TO="$to" python3 -c '
import os, sys
p = sys.argv[1]; s = open(p).read(); f = os.environ["FROM"]
if f not in s: sys.exit("no such line: " + f)
open(p, "w").write(s.replace(f, os.environ["TO"].replace("\\n", "\n"), 1))' "$work/include/$header" || {
    failures=$((failures + 1)); continue; }
  if check "$work/include" "$width"; then
    echo "FAIL: a changed structure passes ($header: $from)"; failures=$((failures + 1))
  fi
done

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "structures keep their 32-bit layout: ${#plants[@]} planted changes refused"
