#!/usr/bin/env bash
# Holds a library to taking the listed functions from another shared library rather than carrying
# copies of its own: it needs that library (by its SONAME), defines none of the functions, not even
# as a hidden local, and imports each one it uses.
# Usage: check_imports.sh LIBRARY PROVIDER LIST
set -euo pipefail
library=$1
provider=$2
list=$3
soname=$(readelf -d "$provider" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
readelf -d "$library" | grep -q "(NEEDED).*\[$soname\]" || {
  echo "$(basename "$library") does not need $soname"; exit 1; }
expected=$(grep -v '^#' "$list" | sed '/^$/d' | sort -u)
# Every symbol the library defines, exported or local (the symbol table, not only the dynamic one).
defined=$(nm --defined-only --format=posix "$library" | awk '{print $1}' | sort -u)
imported=$(nm -D --undefined-only --format=posix "$library" | awk '{print $1}' | sed 's/@.*//' | sort -u)
copied=$(comm -12 <(echo "$expected") <(echo "$defined"))
if [ -n "$copied" ]; then
  echo "$(basename "$library") carries its own copy of:"; echo "$copied" | sed 's/^/  /'; exit 1
fi
used=$(comm -12 <(echo "$expected") <(echo "$imported") | wc -l)
[ "$used" -gt 0 ] || { echo "$(basename "$library") imports none of the listed functions"; exit 1; }
echo "$(basename "$library") takes the $used listed functions it uses from $soname"
