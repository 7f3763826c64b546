#!/usr/bin/env bash
# Runs one of the Windows benchmarks that drive the quick-support program
# (qs_start_bench_win, ui_thread_bench_win) under Wine against the real
# rendezvous server: starts the Linux build's quillmoor-server on 127.0.0.1 with a
# fresh identity and data folder, hands its address and public key to the
# benchmark in QUILLMOOR_SERVER and QUILLMOOR_SERVER_KEY, and ends the server and
# removes its folder on every way out.
#
# Usage: [DISPLAY=:N] [WINEPREFIX=DIR] ui_bench_win.sh BENCH [ARGS...]
#   BENCH: qs_start_bench_win or ui_thread_bench_win (see the top of its .cc)
#   QM_SERVER: the server binary (default build/linux/apps/quillmoor-server/quillmoor-server)
#   WINEDLLOVERRIDES: added to the benchmark's own (mscoree,mshtml=)
#   QM_WINBENCH: the Windows bench build (default build/winbench: cmake --preset windows
#     -B build/winbench -DQM_BUILD_BENCH=ON -DQM_BUILD_TESTS=OFF)
# Needs an X display for the windows (Xvfb :133 -screen 0 1280x1024x24 -nolisten tcp &).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:?usage: ui_bench_win.sh BENCH [ARGS...]}
shift
server=${QM_SERVER:-$here/../build/linux/apps/quillmoor-server/quillmoor-server}
exe=${QM_WINBENCH:-$here/../build/winbench}/bench/$bench.exe
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[[ -x $server ]] || { echo "ui_bench_win.sh: no server binary at $server" >&2; exit 2; }
[[ -f $exe ]] || { echo "ui_bench_win.sh: no benchmark at $exe" >&2; exit 2; }
[[ -n ${DISPLAY:-} ]] || { echo "ui_bench_win.sh: DISPLAY is not set" >&2; exit 2; }

dir=$(mktemp -d /tmp/qm-uibench-XXXXXX)
server_pid=
stop_server() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

key=$("$server" keygen --out "$dir/identity.key")
port=
for _ in $(seq 50); do  # a free port above the usual ephemeral range's start
  candidate=$((20000 + RANDOM % 20000))
  port_open "$candidate" || { port=$candidate; break; }
done
[[ -n $port ]] || { echo "ui_bench_win.sh: no free port" >&2; exit 1; }
"$server" run --listen "127.0.0.1:$port" --data "$dir" >"$dir/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  port_open "$port" && break
  sleep 0.05
done
port_open "$port" || { echo "ui_bench_win.sh: the server did not start:" >&2; cat "$dir/server.log" >&2; exit 1; }

echo "server: 127.0.0.1:$port; before: $(cut -d' ' -f1-3 /proc/loadavg)"
QUILLMOOR_SERVER=127.0.0.1:$port QUILLMOOR_SERVER_KEY=$key WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}" "$wine" "$exe" "$@"
