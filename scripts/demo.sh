#!/usr/bin/env bash
# Installs what is missing, builds, starts the controller stand-in on an ephemeral loopback port
# and runs the example programs against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build=${QUARN_BUILD_DIR:-build}

echo "== pakt values and their encoding"
"$build/examples/pakt_demo"

if [ -x "$build/examples/session_demo" ]; then
  log=$(mktemp)
  "$build/tools/controller-sim/controller-sim" --port 0 --tree tools/controller-sim/default-tree.json >"$log" 2>&1 &
  sim=$!
  trap 'kill $sim 2>/dev/null || true; rm -f "$log"' EXIT
  for _ in $(seq 50); do [ -s "$log" ] && break; sleep 0.1; done
  port=$(head -1 "$log")
  echo "== a session on the controller stand-in at 127.0.0.1:$port"
  "$build/examples/session_demo" "TCPIP0::127.0.0.1:$port::INSTR"
fi
