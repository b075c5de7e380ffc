#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one (or all) for a number of seconds.
# Usage: scripts/fuzz.sh TARGET|all [SECONDS]
# Crash inputs that are kept as regression cases live in fuzz/regressions/<target>/ and are
# replayed before the run.
set -euo pipefail
cd "$(dirname "$0")/.."
known=$(ls fuzz/fuzz_*.cpp 2>/dev/null | xargs -rn1 basename | sed 's/\.cpp$//')
usage() {
  cat <<USAGE
usage: scripts/fuzz.sh TARGET|all [SECONDS]
Builds the libFuzzer targets in the sanitizer tree (\$QUARN_ASAN_BUILD_DIR, default build-asan;
clang-14, see scripts/sanitize.sh), replays fuzz/regressions/<name>/ and runs TARGET, or every
target, for SECONDS each (default 30) from the seeds in fuzz/corpus/<name>/.
Targets (the fuzz_ prefix may be left out): $(echo $known)
USAGE
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") usage >&2; exit 2 ;;
esac
target=$1
seconds=${2:-30}
build=${QUARN_ASAN_BUILD_DIR:-build-asan}
if grep -qx -- "fuzz_$target" <<<"$known"; then target=fuzz_$target; fi
if [ "$target" = all ]; then
  targets=$known
elif ! grep -qx -- "$target" <<<"$known"; then
  echo "fuzz: no target $target; the targets are: $(echo $known)" >&2
  exit 2
else
  targets=$target
fi
[ -n "$targets" ] || { echo "fuzz: no targets"; exit 0; }
# ccache keys its entries by paths relative to the source tree (debug information names the tree
# relatively too, see CMakeLists.txt), so a cache filled in one clone serves every other.
export CCACHE_BASEDIR="$(pwd -P)"
# The fuzz targets live in the sanitizer build tree (scripts/sanitize.sh configures it).
bash scripts/sanitize.sh --configure-only
cmake --build "$build" --target $targets
for t in $targets; do
  name=${t#fuzz_}
  work=$(mktemp -d)
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  if [ -d "fuzz/regressions/$name" ] && [ -n "$(ls -A "fuzz/regressions/$name")" ]; then
    echo "fuzz: replaying regressions of $t"
    "$build/fuzz/$t" "fuzz/regressions/$name"/*
  fi
  echo "fuzz: running $t for ${seconds}s"
  "$build/fuzz/$t" "${dict[@]}" -max_total_time="$seconds" -artifact_prefix="$work/" \
    -print_final_stats=0 "$work" "${seeds[@]}" 2>"$work/log" || {
      tail -50 "$work/log"; echo "fuzz: $t found a crash; input kept in $work"; exit 1; }
  tail -1 "$work/log"
  rm -rf "$work"
done
