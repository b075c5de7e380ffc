#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer (clang-14, whose runtimes
# scripts/bootstrap.sh installs) and runs the whole ctest suite inside the private network
# namespace. The same build tree carries the libFuzzer targets (scripts/fuzz.sh), so CI compiles
# the instrumented code once.
# Usage: scripts/sanitize.sh [--configure-only | --build-only] [ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
mode=test
case "${1:-}" in
  --configure-only) mode=configure; shift ;;
  --build-only) mode=build; shift ;;
  -h|--help)
    cat <<USAGE
usage: scripts/sanitize.sh [--configure-only | --build-only] [CTEST-ARGUMENTS ...]
Builds the tests and the libFuzzer targets with clang-14 under AddressSanitizer and
UndefinedBehaviorSanitizer, then runs the whole suite with ctest inside the private network
namespace (scripts/netns.sh).
  build tree    \$QUARN_ASAN_BUILD_DIR, default build-asan
  ctest         --output-on-failure --timeout 600 -j$(nproc) (one job per core)
  ASAN_OPTIONS  default detect_leaks=1:abort_on_error=1:strict_string_checks=1
  UBSAN_OPTIONS default print_stacktrace=1:halt_on_error=1
--configure-only and --build-only stop after that step. Other arguments go to ctest.
USAGE
    exit 0 ;;
esac
bash scripts/bootstrap.sh
# ccache keys its entries by paths relative to the source tree (debug information names the tree
# relatively too, see CMakeLists.txt), so a cache filled in one clone serves every other.
export CCACHE_BASEDIR="$(pwd -P)"
build=${QUARN_ASAN_BUILD_DIR:-build-asan}
flags="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DQUARN_BUILD_TESTS=ON -DQUARN_BUILD_BENCH=OFF -DQUARN_BUILD_FUZZ=ON >/dev/null
[ "$mode" = configure ] && exit 0
cmake --build "$build"
[ "$mode" = build ] && exit 0
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=$(( $(nproc) > 1 ? $(nproc) : 2 ))
bash scripts/netns.sh ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs" "$@"
