#!/usr/bin/env bash
# check_exports.sh OBJDUMP DLL EXPECTED: the DLL's export table, as objdump -p
# prints it, holds exactly the "NAME ORDINAL" lines of EXPECTED.
set -euo pipefail
objdump=$1 dll=$2 expected=$3

# objdump numbers the name table's entries from the ordinal base.
base=$("$objdump" -p "$dll" | sed -n 's/.*Ordinal Base \([0-9]*\).*/\1/p')
actual=$("$objdump" -p "$dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\([A-Za-z0-9_]*\)$/\2 \1/p' |
  awk -v base="$base" '{ print $1, $2 + base }' | sort)
if ! diff <(sort "$expected") <(echo "$actual"); then
  echo "FAIL: $dll exports differ from $expected (< expected, > actual)"
  exit 1
fi
echo "$dll: $(echo "$actual" | wc -l) exports, names and ordinals as expected"
