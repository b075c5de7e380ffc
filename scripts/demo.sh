#!/usr/bin/env bash
# Installs what is missing, builds the example programs and the controller stand-in (nothing
# else), starts the stand-in on an ephemeral loopback port and runs the examples against it; then,
# inside a private network namespace, opens one session over DDS on the stand-in's DDS face.
# Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  -h|--help)
    cat <<USAGE
usage: scripts/demo.sh
Installs what is missing, builds examples/pakt_demo, examples/session_demo,
examples/chassis_demo, the driver library and the controller stand-in, starts the stand-in on
127.0.0.1 (a free port) with tools/controller-sim/default-tree.json and its default chassis, and
runs the examples against it. The C example examples/capi_demo.c and the object interface's
examples/com_demo.cpp are built as a user would build them: the driver is installed (cmake
--install) into \$QUARN_BUILD_DIR/demo-install and each program compiled against that tree with
pkg-config; com_demo runs on the stand-in and on a simulated session. Then it runs
session_demo once more over DDS (DDSControl=true, domain 0 on 127.0.0.1) against the stand-in's
DDS face, inside a private network namespace (scripts/netns.sh) so that no DDS traffic leaves the
machine.
  build tree    \$QUARN_BUILD_DIR, default build
USAGE
    exit 0 ;;
  --over-dds)
    over_dds=1 ;;
esac
build=${QUARN_BUILD_DIR:-build}

# start_sim [OPTION ...]: starts the stand-in with the options and sets $port to the port it
# serves, or exits with its reason.
start_sim() {
  out=$(mktemp)
  err=$(mktemp)
  "$build/tools/controller-sim/controller-sim" --port 0 --tree tools/controller-sim/default-tree.json \
    "$@" >"$out" 2>"$err" &
  sim=$!
  trap 'kill $sim 2>/dev/null || true; rm -f "$out" "$err"' EXIT
  # The stand-in prints the port it serves once it listens, or exits with its reason.
  port=""
  for _ in $(seq 100); do
    port=$(head -1 "$out")
    [ -n "$port" ] && break
    kill -0 $sim 2>/dev/null || break
    sleep 0.1
  done
  if ! [[ "$port" =~ ^[0-9]+$ ]]; then
    if kill -0 $sim 2>/dev/null; then
      echo "demo: the controller stand-in printed no port within 10 s" >&2
    else
      echo "demo: the controller stand-in did not start:" >&2
    fi
    cat "$err" >&2
    exit 1
  fi
}

# The part over DDS, run by the part below inside the private network namespace.
if [ "${over_dds:-}" = 1 ]; then
  start_sim --dds 0
  echo "== a session over DDS (domain 0 on 127.0.0.1) on the stand-in's node 127.0.0.1:$port"
  "$build/examples/session_demo" "TCPIP0::127.0.0.1:$port::INSTR" \
    "DriverSetup=DDSControl=true, DDSDomainId=0, DDSNetworkInterface=127.0.0.1"
  exit 0
fi

QUARN_BUILD_TARGETS="pakt_demo session_demo chassis_demo controller-sim QuarnPlatform QuarnUtil QuarnCom IviCShared" \
  bash scripts/build.sh

echo "== pakt values and their encoding"
"$build/examples/pakt_demo"

start_sim
echo "== a session on the controller stand-in at 127.0.0.1:$port"
"$build/examples/session_demo" "TCPIP0::127.0.0.1:$port::INSTR"
echo "== its chassis: model, fans, temperatures, power lines, trigger buses and routes"
"$build/examples/chassis_demo" "TCPIP0::127.0.0.1:$port::INSTR"

echo "== the C interface from a program built against the installed driver"
prefix="$PWD/$build/demo-install"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(dirname "$(find "$prefix" -name QuarnPlatform.pc)")
libdir=$(PKG_CONFIG_PATH=$pc pkg-config --variable=libdir QuarnPlatform)
# shellcheck disable=SC2046 # pkg-config's flags are words of their own
cc -std=c11 -Wall -o "$prefix/capi_demo" examples/capi_demo.c \
  $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs QuarnPlatform) -Wl,-rpath,"$libdir"
"$prefix/capi_demo" "TCPIP0::127.0.0.1:$port::INSTR"

echo "== the object interface from a C++ program built against the installed driver"
# shellcheck disable=SC2046
c++ -std=c++20 -Wall -o "$prefix/com_demo" examples/com_demo.cpp \
  $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs QuarnPlatform) -Wl,-rpath,"$libdir"
"$prefix/com_demo" "TCPIP0::127.0.0.1:$port::INSTR"
echo "== the same, simulated"
"$prefix/com_demo" "" "Simulate=true"

bash scripts/netns.sh bash scripts/demo.sh --over-dds
