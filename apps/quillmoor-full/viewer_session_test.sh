#!/usr/bin/env bash
# The full edition as the technician meets it, under Wine: a Linux host serving
# the still synthetic screen through the Linux server; viewer_session_driver
# starts Quillmoor.exe, types the host's ID, clicks "Conectar", answers the
# password prompt with typed keys, compares the viewer's picture with the
# synthetic screen and ends the session with "Encerrar", then connects again with
# the remembered password. The host's log must show both sessions ending from the
# technician's side. Needs an X display (DISPLAY).
# Usage: viewer_session_test.sh WINE DRIVER_EXE LINUX_QUILLMOOR LINUX_SERVER
set -euo pipefail
wine=$1 driver=$2 qm=$3 server_bin=$4
dir=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "FALHA: $*"
  local f
  for f in "$dir"/*.log; do echo "--- $f"; cat "$f"; done
  exit 1
}
# Waits (up to $3 s, default 30) until file $1 has a line matching $2.
wait_line() {
  local i
  for ((i = 0; i < ${3:-30} * 10; i++)); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "esperando '$2' em $1"
}

[[ -n ${DISPLAY:-} ]] || { echo "skipped: no X display"; exit 77; }
export WINEDEBUG=-all

mkdir -p "$dir/server" "$dir/home"
pub=$("$server_bin" keygen --out "$dir/server/identity.key")
"$server_bin" run --listen 127.0.0.1:0 --data "$dir/server" >"$dir/server.log" 2>&1 &
pids+=($!)
wait_line "$dir/server.log" "porta [0-9]"
port=$(sed -n 's/.*(porta \([0-9]*\)).*/\1/p' "$dir/server.log" | head -n 1)
export QUILLMOOR_SERVER="127.0.0.1:$port" QUILLMOOR_SERVER_KEY="$pub"

HOME="$dir/home" XDG_CONFIG_HOME="$dir/home" \
  "$qm" host --synthetic --still --allow --keep-password </dev/null >"$dir/host.log" 2>&1 &
pids+=($!)
wait_line "$dir/host.log" "^senha: "
export QM_E2E_ID=$(sed -n 's/^ID: //p' "$dir/host.log" | head -n 1)
export QM_E2E_PASSWORD=$(sed -n 's/^senha: //p' "$dir/host.log" | head -n 1)

"$wine" "$driver" >"$dir/driver.log" 2>&1 || fail "o teste do técnico falhou"
cat "$dir/driver.log"
# Two sessions, each ended from the technician's side ("Encerrar", closing the window).
[[ $(grep -c "sessão encerrada: o técnico encerrou a sessão" "$dir/host.log") -eq 2 ]] ||
  fail "o anfitrião não viu as duas sessões terminarem pelo técnico"
echo "ok"
