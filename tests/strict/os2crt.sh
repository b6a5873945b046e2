#!/usr/bin/env bash
# The OS/2 build's C runtime mapping (cmake/os2/include/os2crt.h) keeps every
# crt:: name product code calls: each product source that includes it compiles
# against it and the OS/2 API headers in strict mode, with both forms of PSZ.
# A planted call of a name only the emulation's os2crt.h has must fail. Both
# headers declare every name of crt_names.txt, and product code uses no other.
set -u
compiler=$1 source=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
os2crt=(-I"$source/cmake/os2/include" -I"$source/tests/strict/os2_host")

compile() {  # file text [flag...] -> compiler status, its messages in $work/out
  printf '%s\n' "$1" > "$work/t.cpp"
  shift
  "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -DOS2_TOOLKIT_ONLY "$@" -I"$source/platform/include" \
    "$work/t.cpp" > "$work/out" 2>&1
}

uses='#include <os2.h>
#include <os2crt.h>
int f() { crt::FILE* f = crt::fopen("C:\\CONFIG.SYS", "r"); return f != nullptr && crt::exists("C:\\"); }'
only_emulation='#include <os2.h>
#include <os2crt.h>
void f(char** argv) { crt::init_program(1, argv); }'
if ! compile "$uses" "${os2crt[@]}"; then
  echo "FAIL: the OS/2 os2crt.h does not build:"; cat "$work/out"; failures=$((failures + 1))
fi
if ! compile "$only_emulation"; then
  echo "FAIL: the emulation's os2crt.h lacks init_program:"; cat "$work/out"; failures=$((failures + 1))
fi
if compile "$only_emulation" "${os2crt[@]}"; then
  echo "FAIL: a name the OS/2 os2crt.h lacks builds against it"; failures=$((failures + 1))
fi

# The one list of the names product code may use (crt_names.txt): each
# header declares all of them, and no product file names another.
listed=$(grep -v '^#' "$source/tests/strict/crt_names.txt" | grep -v '^$')
declares="#include <os2.h>
#include <os2crt.h>
namespace listed {
$(printf 'using crt::%s;\n' $listed)
}"
if ! compile "$declares"; then
  echo "FAIL: the emulation's os2crt.h lacks names of crt_names.txt:"; cat "$work/out"; failures=$((failures + 1))
fi
if ! compile "$declares" "${os2crt[@]}"; then
  echo "FAIL: the OS/2 os2crt.h lacks names of crt_names.txt:"; cat "$work/out"; failures=$((failures + 1))
fi
product_dirs=$(sed -n "s/^PRODUCT = (\(.*\))$/\1/p" "$source/tests/strict/product_sources.py" | tr -d "',")
unlisted=$(cd "$source" && grep -rhoE 'crt::[A-Za-z_][A-Za-z_0-9]*' $product_dirs | sed 's/^crt:://' | sort -u |
  grep -vxF -f <(printf '%s\n' $listed))
if [ -z "$product_dirs" ]; then
  echo "FAIL: no product folders read from product_sources.py"; failures=$((failures + 1))
elif [ -n "$unlisted" ]; then
  echo "FAIL: product code uses crt:: names that crt_names.txt does not list:" $unlisted; failures=$((failures + 1))
fi

for form in "" -DOS2_TOOLKIT_UNSIGNED_PSZ; do
  if ! python3 "$source/tests/strict/product_sources.py" "$build/compile_commands.json" "$source" "${os2crt[@]}" \
    --including=os2crt.h $form > "$work/out"; then
    echo "FAIL: product sources that do not build with the OS/2 os2crt.h ${form:-(char PSZ)}:"; cat "$work/out"
    failures=$((failures + 1))
  fi
done

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "product code builds against the OS/2 C runtime mapping, with both forms of PSZ; both headers declare the $(printf '%s\n' $listed | wc -l) listed names"
