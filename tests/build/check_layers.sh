#!/bin/sh
# Fails when a library calls into one above it: a symbol that one of the
# lower archives needs and one of the upper archives defines.
#   check_layers.sh LOWER.a... --above UPPER.a...
lower="" upper="" side=lower
for archive in "$@"; do
  if [ "$archive" = "--above" ]; then
    side=upper
    continue
  fi
  if [ ! -f "$archive" ]; then
    echo "$archive: not found"
    exit 1
  fi
  if [ "$side" = lower ]; then lower="$lower $archive"; else upper="$upper $archive"; fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2086
nm --undefined-only $lower 2>/dev/null | awk 'NF == 2 && $1 == "U" {print $2}' | sort -u > "$work/needed"
# shellcheck disable=SC2086
nm --defined-only $upper 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBRVW]$/ {print $3}' | sort -u > "$work/above"
if [ ! -s "$work/above" ]; then
  echo "no symbols defined in:$upper"
  exit 1
fi
calls=$(comm -12 "$work/needed" "$work/above")
if [ -n "$calls" ]; then
  echo "calls from$lower into$upper:"
  printf '%s\n' "$calls" | c++filt | head -n 10
  exit 1
fi
echo "nothing in$lower calls into$upper"
