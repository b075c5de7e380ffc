#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: apt-get runs only
# when something is missing, so a machine that has everything pays one dpkg query.
set -euo pipefail

packages=(
  build-essential g++ clang cmake ninja-build ccache pkg-config git
  libcurl4-openssl-dev libzstd-dev libjansson-dev
  libboost-dev libboost-thread-dev libtbb-dev libhdf5-dev
  cyclonedds-dev cyclonedds-tools
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  libclang-rt-14-dev iproute2 util-linux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
