#!/usr/bin/env bash
# Runs a command inside a private network namespace: only a loopback interface exists, with
# multicast routed onto it, so no test traffic (HTTP, DDS, LAN events) can leave the machine.
# Root makes the namespace directly; any other user makes it inside an unprivileged user
# namespace in which it is root (unshare --user --map-root-user --net).
# Usage: scripts/netns.sh COMMAND [ARG ...]
set -euo pipefail
if [ "${QUARN_IN_NETNS:-}" = 1 ]; then exec "$@"; fi
if [ $# -eq 0 ] || [ "$1" = --help ] || [ "$1" = -h ]; then
  echo "usage: scripts/netns.sh COMMAND [ARG ...]"
  echo "Runs COMMAND in a private network namespace with only a loopback interface."
  exit 0
fi

missing=()
command -v unshare >/dev/null || missing+=(util-linux)
command -v ip >/dev/null || missing+=(iproute2)
if [ ${#missing[@]} -ne 0 ]; then
  echo "netns: unshare or ip is missing: install the Debian packages ${missing[*]}" >&2
  exit 1
fi

setup='
  set -e
  ip link set lo up
  ip link set lo multicast on
  ip route add 224.0.0.0/4 dev lo
  ip -6 route add local ff00::/8 dev lo table local 2>/dev/null || true
  exec "$@"'

ways=()
[ "$(id -u)" -eq 0 ] && ways+=("--net")
# Also for root: a container may refuse a bare network namespace but allow a user namespace.
ways+=("--user --map-root-user --net")
refusal=""
for way in "${ways[@]}"; do
  # shellcheck disable=SC2086  # the options are words
  if refusal=$(unshare $way true 2>&1); then
    # shellcheck disable=SC2086
    exec unshare $way --fork env QUARN_IN_NETNS=1 bash -c "$setup" netns "$@"
  fi
done

# Say what is missing.
found=0
# hint SETTING BLOCKING-VALUE WHAT REMEDY: names a kernel setting that forbids the namespace.
hint() {
  [ -r "/proc/sys/$1" ] && [ "$(cat "/proc/sys/$1")" = "$2" ] || return 0
  echo "  - $3 (${1//\//.} = $2);"
  echo "    $4"
  found=1
}
{
  echo "netns: cannot make the private network namespace the tests run in."
  echo "netns: unshare $way said: $refusal"
  if [ "$(id -u)" -ne 0 ]; then
    echo "netns: a user other than root needs unprivileged user namespaces for it, and here"
    hint kernel/unprivileged_userns_clone 0 "they are switched off" \
      "switch them on with: sudo sysctl -w kernel.unprivileged_userns_clone=1"
    hint user/max_user_namespaces 0 "none may be made" \
      "allow them with: sudo sysctl -w user.max_user_namespaces=10000"
    hint kernel/apparmor_restrict_unprivileged_userns 1 "AppArmor restricts them" \
      "lift that with: sudo sysctl -w kernel.apparmor_restrict_unprivileged_userns=0"
    if [ "$found" = 0 ]; then
      echo "  - the kernel settings allow them, so something around this shell forbids them"
      echo "    (a container's seccomp profile, or a user namespace that may not nest further)."
    fi
    echo "netns: or run the script as root (sudo scripts/test.sh)."
  else
    echo "netns: root needs CAP_SYS_ADMIN for a network namespace (a container must grant it)."
  fi
} >&2
exit 1
