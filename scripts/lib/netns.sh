# Network namespaces for the scripts that test or measure over their own
# networks. Source it, then call netns_begin once; it needs root and ip.
#
# netns_begin TAG: every namespace made afterwards is named TAG-NAME; sets
#   `work` to a fresh temporary folder and installs an EXIT trap that ends the
#   processes left in the namespaces, deletes the namespaces and then `work`.
#   The trap is the script's EXIT trap: a script needing more clean-up must not
#   replace it.
# ns NAME: a new namespace with its loopback up.
# in_ns NAME COMMAND...: runs COMMAND inside namespace NAME.

netns_begin() {
  tag=$1
  namespaces=()
  work=$(mktemp -d)
  trap netns_cleanup EXIT
}

netns_cleanup() {
  local ns
  for ns in "${namespaces[@]}"; do ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null || true; done
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$work"
}

ns() { local n="$tag-$1"; ip netns add "$n"; namespaces+=("$n"); ip -n "$n" link set lo up; }
in_ns() { local n="$tag-$1"; shift; ip netns exec "$n" "$@"; }
