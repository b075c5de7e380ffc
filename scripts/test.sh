#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with ctest inside a private network
# namespace (see scripts/netns.sh).
# Usage: scripts/test.sh [CTEST-ARGUMENTS ...]
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  -h|--help)
    cat <<USAGE
usage: scripts/test.sh [CTEST-ARGUMENTS ...]
Installs what is missing, builds (scripts/build.sh) and runs the whole suite with ctest inside a
private network namespace (scripts/netns.sh; without root through an unprivileged user namespace).
  build tree    \$QUARN_BUILD_DIR, default build
  ctest         --output-on-failure --timeout 300 -j$(nproc) (one job per core)
Arguments go to ctest, e.g. -R Alarm, -L unit or -j4.
USAGE
    exit 0 ;;
esac
bash scripts/build.sh
build=${QUARN_BUILD_DIR:-build}
jobs=$(( $(nproc) > 1 ? $(nproc) : 2 ))
bash scripts/netns.sh ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$jobs" "$@"
