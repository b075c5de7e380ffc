#!/usr/bin/env bash
# Holds a shared library to its list of exported symbols: every listed symbol is defined and
# exported, and nothing else is. Prints the differences and fails when there are any.
# Usage: check_exports.sh LIBRARY LIST
set -euo pipefail
library=$1
list=$2
expected=$(grep -v '^#' "$list" | sed '/^$/d' | sort -u)
# Defined symbols of the dynamic table (functions and data alike); undefined ones are imports.
exported=$(nm -D --defined-only --format=posix "$library" | awk '{print $1}' | sed 's/@.*//' | sort -u)
missing=$(comm -23 <(echo "$expected") <(echo "$exported"))
extra=$(comm -13 <(echo "$expected") <(echo "$exported"))
status=0
if [ -n "$missing" ]; then
  echo "not exported by $(basename "$library"):"; echo "$missing" | sed 's/^/  /'; status=1
fi
if [ -n "$extra" ]; then
  echo "exported by $(basename "$library") but not in the list:"; echo "$extra" | sed 's/^/  /'
  status=1
fi
[ $status = 0 ] && echo "$(basename "$library") exports exactly the $(echo "$expected" | wc -l) listed symbols"
exit $status
