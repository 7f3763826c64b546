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
  for p in "${pids[@]}" ${SERVER_PID:-}; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}" ${SERVER_PID:-}; do wait "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

DIR=$dir
. "$(dirname "$0")/../../scripts/lib/script_test.sh"

WAIT_LIMIT=300
[[ -n ${DISPLAY:-} ]] || { echo "skipped: no X display"; exit 77; }
export WINEDEBUG=-all

mkdir -p "$dir/home"
start_server "$server_bin"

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
