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

mkdir -p "$dir/tech"
start_server "$server_bin"

# The window: client area 400 × 300 at (100, 100); left half red, right half
# green, a blue square at (10, 10)-(30, 30) of the client area.
"$wine" "$pattern_exe" 100 100 400 300 90 >"$dir/window.log" 2>&1 &
pids+=($!)
WAIT_LIMIT=600 wait_line "$dir/window.log" "pronto"
"$wine" "$qm_exe" host --screen --allow --keep-password </dev/null >"$dir/host.log" 2>&1 &
pids+=($!)
WAIT_LIMIT=600 wait_line "$dir/host.log" "^senha: "
id=$(sed -n 's/^ID: //p' "$dir/host.log" | tr -d '\r' | head -n 1)
pw=$(sed -n 's/^senha: //p' "$dir/host.log" | tr -d '\r' | head -n 1)

# Click at screen (150, 350) = client (50, 250), type "ab", then take the picture.
QUILLMOOR_PASSWORD="$pw" XDG_CONFIG_HOME="$dir/tech" "$qm" view "$id" --quality lossless --seconds 2 \
  --click 150,350 --type ab --snapshot "$dir/screen.png" </dev/null >"$dir/view.log" 2>&1 ||
  fail "view"
"$check" "$dir/screen.png" 115,115,0000FF 120,300,FF0000 450,300,00FF00 >"$dir/check.log" 2>&1 ||
  fail "a imagem não mostra a janela"
WAIT_LIMIT=100 wait_line "$dir/window.log" "^clique 50 250"
WAIT_LIMIT=100 wait_line "$dir/window.log" "^tecla 1E"
WAIT_LIMIT=100 wait_line "$dir/window.log" "^tecla 30"
grep -q "sessão iniciada" "$dir/host.log" || fail "o host não registrou a sessão"
echo "ok: Windows host under Wine, Linux viewer: picture, click and keys"
