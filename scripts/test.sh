#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with ctest inside a private network
# namespace (see scripts/netns.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build=${QUARN_BUILD_DIR:-build}
jobs=$(( $(nproc) > 1 ? $(nproc) : 2 ))
bash scripts/netns.sh ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$jobs" "$@"
