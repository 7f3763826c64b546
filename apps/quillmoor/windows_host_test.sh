#!/usr/bin/env bash
# The Windows program serving the real screen, under Wine, to a technician on
# Linux through the Linux server: `quillmoor.exe host --screen --allow` beside a
# window with a known picture; `quillmoor view` connects by ID and password,
# clicks into the window, types two keys and saves the screen. The picture must
# show the window's colours where it stands, and the window must have received
# the click at the right place and the keys. Needs an X display (DISPLAY).
# Usage: windows_host_test.sh WINE QUILLMOOR_EXE PATTERN_WINDOW_EXE LINUX_QUILLMOOR
#        LINUX_SERVER PNG_CHECK
set -euo pipefail
wine=$1 qm_exe=$2 pattern_exe=$3 qm=$4 server_bin=$5 check=$6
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

mkdir -p "$dir/server" "$dir/tech"
pub=$("$server_bin" keygen --out "$dir/server/identity.key")
"$server_bin" run --listen 127.0.0.1:0 --data "$dir/server" >"$dir/server.log" 2>&1 &
pids+=($!)
wait_line "$dir/server.log" "porta [0-9]"
port=$(sed -n 's/.*(porta \([0-9]*\)).*/\1/p' "$dir/server.log" | head -n 1)
export QUILLMOOR_SERVER="127.0.0.1:$port" QUILLMOOR_SERVER_KEY="$pub"

# The window: client area 400 × 300 at (100, 100); left half red, right half
# green, a blue square at (10, 10)-(30, 30) of the client area.
"$wine" "$pattern_exe" 100 100 400 300 90 >"$dir/window.log" 2>&1 &
pids+=($!)
wait_line "$dir/window.log" "pronto" 60
"$wine" "$qm_exe" host --screen --allow --keep-password </dev/null >"$dir/host.log" 2>&1 &
pids+=($!)
wait_line "$dir/host.log" "^senha: " 60
id=$(sed -n 's/^ID: //p' "$dir/host.log" | tr -d '\r' | head -n 1)
pw=$(sed -n 's/^senha: //p' "$dir/host.log" | tr -d '\r' | head -n 1)

# Click at screen (150, 350) = client (50, 250), type "ab", then take the picture.
QUILLMOOR_PASSWORD="$pw" XDG_CONFIG_HOME="$dir/tech" "$qm" view "$id" --quality lossless --seconds 2 \
  --click 150,350 --type ab --snapshot "$dir/screen.png" </dev/null >"$dir/view.log" 2>&1 ||
  fail "view"
"$check" "$dir/screen.png" 115,115,0000FF 120,300,FF0000 450,300,00FF00 >"$dir/check.log" 2>&1 ||
  fail "a imagem não mostra a janela"
wait_line "$dir/window.log" "^clique 50 250" 10
wait_line "$dir/window.log" "^tecla 1E" 10
wait_line "$dir/window.log" "^tecla 30" 10
grep -q "sessão iniciada" "$dir/host.log" || fail "o host não registrou a sessão"
echo "ok: Windows host under Wine, Linux viewer: picture, click and keys"
