#!/bin/sh
# Fails when a host tool links the window system: a needed library of
# cairo, X11 or xcb in any program given, or a window, graphics or toolkit
# function (Win*, Gpi*, zt_*) defined in a program given after --no-gui-code.
#   check_link.sh PROGRAM... [--no-gui-code PROGRAM...]
status=0
code_check=0
for program in "$@"; do
  if [ "$program" = "--no-gui-code" ]; then
    code_check=1
    continue
  fi
  if [ ! -f "$program" ]; then
    echo "$program: not found"
    status=1
    continue
  fi
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  gui=$(printf '%s\n' "$needed" | grep -E '^lib(cairo|X11|xcb)' | tr '\n' ' ')
  if [ -n "$gui" ]; then
    echo "$program: links $gui"
    status=1
  fi
  if [ "$code_check" -eq 1 ]; then
    if [ -z "$(nm --defined-only "$program" 2>/dev/null | head -n 1)" ]; then
      echo "$program: no symbol table to check"
      status=1
      continue
    fi
    symbols=$(nm -C --defined-only "$program" | grep -cE '^[0-9a-f]+ [A-Za-z] (Win|Gpi|zt_)')
    if [ "$symbols" -ne 0 ]; then
      echo "$program: defines $symbols Win*/Gpi*/zt_* functions, e.g.:"
      nm -C --defined-only "$program" | grep -E '^[0-9a-f]+ [A-Za-z] (Win|Gpi|zt_)' | head -n 5
      status=1
    fi
  fi
done
[ "$status" -eq 0 ] && echo "no window system in: $*"
exit "$status"
