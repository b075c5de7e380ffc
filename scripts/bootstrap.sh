#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: apt-get runs only
# when something is missing, so a machine that has everything pays one dpkg query. Without root
# it uses sudo; without sudo either it names what to install and stops.
set -euo pipefail

case "${1:-}" in
  -h|--help)
    echo "usage: scripts/bootstrap.sh"
    echo "Installs the Debian packages the build and the tests need, when any is missing"
    echo "(as root, or through sudo). Every other script runs it first."
    exit 0 ;;
esac

# One clang version throughout: scripts/sanitize.sh and scripts/fuzz.sh build with clang-14, whose
# sanitizer and libFuzzer runtimes come in libclang-rt-14-dev.
packages=(
  build-essential g++ clang-14 cmake ninja-build ccache pkg-config git python3
  libcurl4-openssl-dev libzstd-dev libjansson-dev
  libboost-dev libboost-thread-dev libtbb-dev libhdf5-dev
  cyclonedds-dev cyclonedds-tools
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev libmsgpack-dev
  libclang-rt-14-dev iproute2 util-linux libxml2-dev locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "bootstrap: these Debian packages are missing: ${missing[*]}" >&2
    echo "bootstrap: this user is not root and there is no sudo; ask an administrator to run" >&2
    echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  SUDO="sudo"
fi
echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
