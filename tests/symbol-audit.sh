#!/usr/bin/env bash
# core_symbol_audit: lists the symbols the static core library takes from
# outside itself and fails when one of them is not in the allowed set.
#
#   symbol-audit.sh NM CXXFILT LIBRARY ALLOWED
set -euo pipefail
nm_tool=$1
cxxfilt=$2
library=$3
allowed=$4

undefined=$("$nm_tool" -u "$library" | awk '$1 == "U" || $1 == "w" { print $2 }' | sort -u)
defined=$("$nm_tool" --defined-only "$library" | awk 'NF >= 3 { print $3 }' | sort -u)
external=$(comm -23 <(printf '%s\n' "$undefined") <(printf '%s\n' "$defined") | sed '/^$/d' |
  "$cxxfilt")
patterns=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$allowed")

offending=$(printf '%s\n' "$external" | grep -v -E -e "$patterns" || true)
count=$(printf '%s\n' "$external" | sed '/^$/d' | wc -l)
if [ -n "$offending" ]; then
  echo "the core uses symbols outside the allowed set ($allowed):"
  printf '%s\n' "$offending" | sed 's/^/  /'
  exit 1
fi
echo "$count external symbols, all allowed:"
printf '%s\n' "$external" | sed 's/^/  /'
