#!/usr/bin/env bash
# Whole sessions through real NATs: `quillmoor host` and `quillmoor view` in
# network namespaces made here, each router doing nftables masquerade. Addresses
# are all inside these namespaces (198.18.0.0/15, the range set aside for network
# tests). Needs root, ip and nft; exits 77 (skip) without them.
# Usage: nat_session_test.sh SERVER_BINARY QUILLMOOR_BINARY
set -euo pipefail

server_bin=$1
qm_bin=$2
if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null || ! command -v nft >/dev/null; then
  echo "skipped: needs root, ip and nft"
  exit 77
fi

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/netns.sh"
netns_begin "qm$$"

# link A IFA ADDRA B IFB ADDRB: a veth pair between two namespaces.
link() {
  ip link add "$2" netns "$tag-$1" type veth peer name "$5" netns "$tag-$4"
  ip -n "$tag-$1" addr add "$3" dev "$2"; ip -n "$tag-$1" link set "$2" up
  ip -n "$tag-$4" addr add "$6" dev "$5"; ip -n "$tag-$4" link set "$5" up
}
# router NAME INDEX: a router namespace between the "internet" and a private LAN,
# masquerading, and dropping what arrives unasked from outside (as home routers do).
router() {
  ns "$1"
  link pub "up$2" "198.18.$2.1/24" "$1" wan "198.18.$2.2/24"
  in_ns "$1" sysctl -qw net.ipv4.ip_forward=1
  ip -n "$tag-$1" route add default via "198.18.$2.1"
  in_ns "$1" nft -f - <<NFT
table ip nat {
  chain nat_post { type nat hook postrouting priority 100; oifname "wan" masquerade; }
}
table ip filter {
  chain router_in { type filter hook input priority 0; iifname "wan" ct state new drop; }
}
NFT
}
# computer NAME ROUTER INDEX HOSTNUM: a machine on the router's LAN (a bridge).
computer() {
  ns "$1"
  if ! ip -n "$tag-$2" link show lan >/dev/null 2>&1; then
    ip -n "$tag-$2" link add lan type bridge
    ip -n "$tag-$2" addr add "198.19.$3.1/24" dev lan
    ip -n "$tag-$2" link set lan up
  fi
  ip link add "p$4" netns "$tag-$2" type veth peer name eth0 netns "$tag-$1"
  ip -n "$tag-$2" link set "p$4" master lan up
  ip -n "$tag-$1" addr add "198.19.$3.$4/24" dev eth0
  ip -n "$tag-$1" link set eth0 up
  ip -n "$tag-$1" route add default via "198.19.$3.1"
}

ns pub
in_ns pub sysctl -qw net.ipv4.ip_forward=1
router r1 1; computer h1 r1 1 10
router r2 2; computer h2 r2 2 10
router r3 3; computer h3a r3 3 10; computer h3b r3 3 11

key=$("$server_bin" keygen --out "$work/identity.key")
in_ns pub "$server_bin" run --listen 0.0.0.0:21900 --data "$work" >"$work/server.log" 2>&1 &
server=198.18.1.1:21900
for _ in $(seq 50); do in_ns h1 bash -c "exec 3<>/dev/tcp/198.18.1.1/21900" 2>/dev/null && break; sleep 0.1; done

failures=0
# session HOST_NS VIEW_NS SERVER_FOR_VIEWER EXPECTED_PATH DESCRIPTION: the host
# allows one session; the viewer connects by ID and password and needs a frame.
session() {
  local out="$work/$5.host" cfg="$work/$5"
  mkdir -p "$cfg/host" "$cfg/view"
  in_ns "$1" env XDG_CONFIG_HOME="$cfg/host" QUILLMOOR_SERVER="$server" QUILLMOOR_SERVER_KEY="$key" \
    "$qm_bin" host --synthetic --allow --sessions 1 </dev/null >"$out" 2>&1 &
  local host_pid=$! id="" pw=""
  for _ in $(seq 100); do pw=$(sed -n 's/^senha: //p' "$out"); [[ -n $pw ]] && break; sleep 0.1; done
  id=$(sed -n 's/^ID: //p' "$out")
  local view
  view=$(in_ns "$2" env XDG_CONFIG_HOME="$cfg/view" QUILLMOOR_SERVER="$3" QUILLMOOR_SERVER_KEY="$key" \
    QUILLMOOR_PASSWORD="$pw" timeout 60 "$qm_bin" view "$id" --seconds 1 </dev/null 2>&1 || true)
  for _ in $(seq 50); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$host_pid" 2>/dev/null || true
  wait "$host_pid" || true
  local host_path view_path
  host_path=$(sed -n 's/^sessão iniciada com .*, caminho //p' "$out")
  view_path=$(sed -n 's/^acesso autorizado; caminho \([^;]*\);.*/\1/p' <<<"$view")
  if [[ $host_path == "$4" && $view_path == "$4" ]] && grep -q "primeiro quadro" <<<"$view"; then
    echo "ok: $5 -> $4"
  else
    echo "FAILED: $5: expected '$4', viewer said: $view / host said: $(cat "$out")"
    failures=$((failures + 1))
  fi
}

session h1 h2 198.18.2.1:21900 "P2P" "behind two NATs"
session h3a h3b 198.18.3.1:21900 "P2P (rede local)" "one LAN behind one router"
in_ns r1 nft add chain ip filter router_fwd '{ type filter hook forward priority 0; }'
in_ns r1 nft add rule ip filter router_fwd meta l4proto udp drop
session h1 h2 198.18.2.1:21900 "Relay" "UDP dropped by a router"

[[ $failures == 0 ]] && echo "3 passed, 0 failed" || echo "$((3 - failures)) passed, $failures failed"
exit $(( failures > 0 ))
