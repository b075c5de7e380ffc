#!/usr/bin/env bash
# Configures and builds the project into build/ (or $QUARN_BUILD_DIR) with Ninja and ccache.
# Usage: scripts/build.sh [CMAKE-CONFIGURE-ARGUMENTS ...]
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  -h|--help)
    cat <<USAGE
usage: scripts/build.sh [CMAKE-CONFIGURE-ARGUMENTS ...]
Installs what is missing (scripts/bootstrap.sh), configures with Ninja and builds.
  build tree    \$QUARN_BUILD_DIR, default build
  build type    \$QUARN_BUILD_TYPE, default RelWithDebInfo
  targets       \$QUARN_BUILD_TARGETS (separated by blanks), default all
  parallel jobs \$CMAKE_BUILD_PARALLEL_LEVEL, default Ninja's own
Arguments go to the configure step, e.g. -DQUARN_BUILD_BENCH=OFF or -DQUARN_WERROR=OFF.
USAGE
    exit 0 ;;
esac
bash scripts/bootstrap.sh
# ccache keys its entries by paths relative to the source tree (debug information names the tree
# relatively too, see CMakeLists.txt), so a cache filled in one clone serves every other.
export CCACHE_BASEDIR="$(pwd -P)"
build=${QUARN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${QUARN_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build" ${QUARN_BUILD_TARGETS:+--target $QUARN_BUILD_TARGETS}
