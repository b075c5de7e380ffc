#!/usr/bin/env bash
# Runs a command inside a private network namespace: only a loopback interface exists, with
# multicast routed onto it, so no test traffic (HTTP, DDS, LAN events) can leave the machine.
# Usage: scripts/netns.sh COMMAND [ARG ...]
set -euo pipefail
if [ "${QUARN_IN_NETNS:-}" = 1 ]; then exec "$@"; fi
exec unshare --net --fork env QUARN_IN_NETNS=1 bash -c '
  set -e
  ip link set lo up
  ip link set lo multicast on
  ip route add 224.0.0.0/4 dev lo
  ip -6 route add local ff00::/8 dev lo table local 2>/dev/null || true
  exec "$@"' netns "$@"
