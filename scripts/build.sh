#!/usr/bin/env bash
# Configures and builds the project into build/ (or $QUARN_BUILD_DIR) with Ninja and ccache.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
build=${QUARN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${QUARN_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build"
