# shellcheck shell=bash
# Sourced: private network namespaces, so that runs which bind the product's fixed ports (39741,
# 39740) never meet. Where `unshare -n` is not allowed, they use the machine's loopback and say so.
# ZUZI_IN_NETNS=1 marks a process that is already in a namespace of its own.

# Re-runs the calling script (which has cd'ed to the repository root) in a private network
# namespace, once. Usage: in_private_netns "$0" "$@"
in_private_netns() {
  local script
  script=scripts/$(basename "$1"); shift
  if [ -z "${ZUZI_IN_NETNS:-}" ] && unshare -n true 2>/dev/null; then
    exec unshare -n env ZUZI_IN_NETNS=1 "$script" "$@"
  fi
  if [ -n "${ZUZI_IN_NETNS:-}" ]; then
    ip link set lo up
  else
    echo "(no private network namespace here: using the machine's loopback)" >&2
  fi
}

# Runs one command in a private network namespace of its own, or as it is when the caller already
# is in one or none can be made. Usage: run_isolated COMMAND ARGS...
run_isolated() {
  if [ -z "${ZUZI_IN_NETNS:-}" ] && unshare -n true 2>/dev/null; then
    ZUZI_IN_NETNS=1 unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
  else
    [ -n "${ZUZI_IN_NETNS:-}" ] || echo "(no private network namespace here: using the machine's loopback)" >&2
    "$@"
  fi
}

# Whether run_apart can make namespaces here.
can_run_apart() { unshare -n true 2>/dev/null; }

# Runs one command in a network namespace of its own even when the caller is in one already, so
# that parts of a run can go side by side on the product's fixed ports (see can_run_apart).
# Usage: run_apart COMMAND ARGS...
run_apart() {
  ZUZI_IN_NETNS=1 unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
}
