#!/usr/bin/env bash
# Compiles small files the way product code is compiled: a file that keeps to
# the OS/2 API builds, each planted name of the emulation fails, and a plain
# text passed as a PSZ fails with the Toolkit's unsigned PSZ, a uint32_t passed
# as a PULONG with its long ULONG. Then checks that every product source is
# compiled that way and also builds with the Toolkit's types.
set -u
compiler=$1 source=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

compile() {  # file text [flag...] -> compiler status, its messages in $work/out
  printf '%s\n' "$1" > "$work/t.cpp"
  shift
  "$compiler" -std=c++20 -fsyntax-only -Werror -DOS2_TOOLKIT_ONLY "$@" -I"$source/platform/include" -I"$source" \
    "$work/t.cpp" > "$work/out" 2>&1
}

api='#include <os2.h>
#include <os2crt.h>
int use(HWND w, PRECORDCORE r) {
  RECORDINSERT ri = {};
  ri.pRecordOrder = (PRECORDCORE)CMA_END;
  r = r->preccNextRecord;
  r->pszName = (PSZ)"name";
  WinSetWindowBits(w, QWL_STYLE, SS_BITMAP, 0x7F);
  return WinSendMsg(w, WM_NULL, MPVOID, MPVOID) != 0 && ri.pRecordOrder != r;
}'
if ! compile "$api"; then
  echo "FAIL: code that keeps to the OS/2 API does not build:"; cat "$work/out"; failures=$((failures + 1))
fi

# Each planted line names something only the emulation has.
planted=(
  'ULONG k = SS_KINDMASK;'
  'ULONG d = CFA_DATAMASK;'
  'HWND h = HWND_DESKTOP_WINDOW;'
  'HWND o = HWND_OBJECT_WINDOW;'
  'void f() { os2_register_resource(1, 1, 1, 1, nullptr); }'
  'PSZ32 p;'
  'PVOID32 v;'
  'PTR32<RECORDCORE> r;'
  'ULONG e = os2_ptr32_encode(nullptr);'
  'ULONG s(const RECORDCORE* r) { return cnr_record_slot(r, 56); }'
  'HMQ q(HWND w) { return WinQueryWindowMsgQueue(w); }'
  'LONG t = FRAME_CYTITLEBAR;'
  'ULONG l = ENTRYFIELD_DEFAULT_LIMIT;'
)
for line in "${planted[@]}"; do
  if compile "#include <os2.h>
$line"; then
    echo "FAIL: a name of the emulation builds: $line"; failures=$((failures + 1))
  fi
done
for header in os2test.h os2test_pm.h os2test_ctl.h; do
  if compile "#include <$header>"; then
    echo "FAIL: $header builds as product code"; failures=$((failures + 1))
  fi
done

# PSZ, PCH and PCSZ as the IBM Toolkit has them (unsigned char): a text
# handed to the API without the cast builds with gcc's char forms only.
plain_text='#include <os2.h>
APIRET f(const char* path) { return DosDelete(path); }'
if ! compile "$plain_text"; then
  echo "FAIL: a plain text does not build with the char forms of PSZ:"; cat "$work/out"; failures=$((failures + 1))
fi
if compile "$plain_text" -DOS2_TOOLKIT_UNSIGNED_PSZ; then
  echo "FAIL: a plain text builds with the unsigned forms of PSZ"; failures=$((failures + 1))
fi
# ULONG as the Toolkit has it (unsigned long): a uint32_t out-parameter
# builds with this host's ULONG only.
host_ulong='#include <os2.h>
#include <cstdint>
APIRET f(HFILE h, char* b) { uint32_t n = 0; return DosRead(h, b, 1, &n); }'
if ! compile "$host_ulong"; then
  echo "FAIL: a uint32_t out-parameter does not build with this host's ULONG:"; cat "$work/out"
  failures=$((failures + 1))
fi
if compile "$host_ulong" -m32 -DOS2_TOOLKIT_LONG_TYPES; then
  echo "FAIL: a uint32_t out-parameter builds with the Toolkit's ULONG"; failures=$((failures + 1))
fi

# Every product source is compiled in that mode.
if [ -f "$build/compile_commands.json" ]; then
  missing=$(python3 - "$build/compile_commands.json" "$source" <<'PY'
import json, sys
source = sys.argv[2].rstrip('/') + '/'
for entry in json.load(open(sys.argv[1])):
    f = entry['file']
    if not f.startswith(source): continue
    rel = f[len(source):]
    if rel.split('/')[0] in ('installer', 'state', 'system', 'ace', 'script', 'toolkit'):
        if '-DOS2_TOOLKIT_ONLY' not in entry.get('command', ' '.join(entry.get('arguments', []))):
            print(rel)
PY
)
  if [ -n "$missing" ]; then
    echo "FAIL: product sources compiled without the OS/2 API mode:"; echo "$missing"; failures=$((failures + 1))
  fi
  # And again, syntax only, with the Toolkit's types: unsigned PSZ, and ULONG,
  # LONG and BOOL as long types in a 32-bit compile.
  if ! python3 "$source/tests/strict/product_sources.py" "$build/compile_commands.json" "$source" \
    -m32 -Wno-psabi -DOS2_TOOLKIT_UNSIGNED_PSZ -DOS2_TOOLKIT_LONG_TYPES > "$work/out"; then
    echo "FAIL: product sources that do not build with the Toolkit's types:"; cat "$work/out"
    failures=$((failures + 1))
  fi
else
  echo "FAIL: no compile_commands.json in $build"; failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "product code sees only the OS/2 API: ${#planted[@]} planted names refused; it builds with the Toolkit's types too"
