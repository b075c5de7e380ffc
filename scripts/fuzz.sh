#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one (or all) for a number of seconds.
# Usage: scripts/fuzz.sh TARGET|all SECONDS
# Crash inputs that are kept as regression cases live in fuzz/regressions/<target>/ and are
# replayed before the run.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET|all SECONDS}
seconds=${2:-30}
build=${QUARN_ASAN_BUILD_DIR:-build-asan}
# The fuzz targets live in the sanitizer build tree (scripts/sanitize.sh configures it).
bash scripts/sanitize.sh --configure-only
if [ "$target" = all ]; then
  targets=$(ls fuzz/fuzz_*.cpp 2>/dev/null | xargs -rn1 basename | sed 's/\.cpp$//')
else
  targets=$target
fi
[ -n "$targets" ] || { echo "fuzz: no targets"; exit 0; }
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
