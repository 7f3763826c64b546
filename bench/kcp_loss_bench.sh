#!/usr/bin/env bash
# Delivery latency under random packet loss, KCP against TCP: two network
# namespaces joined by a veth pair (198.18.0.1 and 198.18.0.2, inside
# 198.18.0.0/15, the range set aside for network tests), each dropping a share of
# the packets on its input hook with nftables. kcp_loss_bench receives in one
# namespace and sends in the other, both transports at once; the receiver prints
# the figures. Deletes the namespaces on every way out. Needs root, ip and nft.
#
# Usage: kcp_loss_bench.sh [BENCH_BINARY] [SECONDS] [LOSS_PERCENT]
#   defaults: build/linux/bench/kcp_loss_bench, 30 s, 2 %
# With DUMP=PREFIX in the environment, every message's latency is kept in
# PREFIX.kcp.txt and PREFIX.tcp.txt.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/linux/bench/kcp_loss_bench}
seconds=${2:-30}
loss=${3:-2}
if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null || ! command -v nft >/dev/null; then
  echo "kcp_loss_bench.sh: needs root, ip and nft" >&2
  exit 2
fi
[[ -x $bin ]] || { echo "kcp_loss_bench.sh: no benchmark binary at $bin" >&2; exit 2; }

source "$here/../scripts/lib/netns.sh"
netns_begin "qmloss$$"
trap 'exit 130' INT TERM

ns tx
ns rx
ip link add veth0 netns "$tag-tx" type veth peer name veth0 netns "$tag-rx"
ip -n "$tag-tx" addr add 198.18.0.1/30 dev veth0
ip -n "$tag-rx" addr add 198.18.0.2/30 dev veth0
ip -n "$tag-tx" link set veth0 up
ip -n "$tag-rx" link set veth0 up

if in_ns tx tc qdisc add dev veth0 root netem delay 1ms 2>/dev/null; then
  in_ns tx tc qdisc del dev veth0 root
  echo "netem: available (not used by this run)"
else
  echo "netem: not available in this kernel; no delay added"
fi

for side in tx rx; do
  in_ns "$side" nft -f - <<NFT
table inet lossy {
  chain input { type filter hook input priority 0; policy accept; numgen random mod 100 < $loss counter drop; }
}
NFT
done

echo "before: $(uptime)"
limit=$((seconds * 2 + 90))
in_ns rx timeout "$limit" "$bin" receive --kcp 198.18.0.2:7000 --kcp-peer 198.18.0.1:7000 \
  --tcp 198.18.0.2:7001 --seconds "$seconds" ${DUMP:+--dump "$DUMP"} >"$work/rx.out" 2>&1 &
rx_pid=$!
for _ in $(seq 100); do
  grep -q '^ready$' "$work/rx.out" || ! kill -0 "$rx_pid" 2>/dev/null && break
  sleep 0.1
done
grep -q '^ready$' "$work/rx.out" || { cat "$work/rx.out"; echo "receiver did not start" >&2; exit 1; }

echo "sending 1 KiB every 10 ms for $seconds s, $loss % dropped on each side's input"
# In the background so that a signal interrupts the wait and the trap runs at once.
in_ns tx timeout "$limit" "$bin" send --kcp 198.18.0.1:7000 --kcp-peer 198.18.0.2:7000 \
  --tcp 198.18.0.2:7001 --seconds "$seconds" &
tx_pid=$!
status=0
wait "$tx_pid" || status=1
wait "$rx_pid" || status=1
grep -v '^ready$' "$work/rx.out" || true
for side in tx rx; do
  echo "dropped on $side input: $(in_ns "$side" nft list chain inet lossy input | grep -o 'packets [0-9]*')"
done
# How the sender's TCP recovered its losses (the namespace counts only this run).
if command -v nstat >/dev/null; then
  echo "sender TCP: $(in_ns tx nstat -az TcpRetransSegs TcpExtTCPTimeouts TcpExtTCPLossProbes \
    TcpExtTCPSackRecovery TcpExtTCPDSACKRecv | awk 'NR > 1 { printf "%s=%s ", $1, $2 }')"
fi
echo "after: $(uptime)"
exit "$status"
