# Shared steps of the end-to-end test scripts (POSIX sh). Source it; it expects
# DIR, the test's temporary folder, whose *.log files `fail` prints.
#
# fail TEXT...: prints "FALHA: TEXT" and every log, then exits 1.
# wait_line FILE PATTERN: waits until FILE has a line matching PATTERN, at most
#   WAIT_LIMIT tenths of a second (default 200), else fails.
# start_server SERVER_BIN [ARGS...]: a fresh rendezvous server on 127.0.0.1 (a
#   free port), its key and data in $DIR/server, its log in $DIR/server.log, ARGS
#   added to "run"; sets SERVER_PID and exports QUILLMOOR_SERVER and
#   QUILLMOOR_SERVER_KEY. The caller ends it.

fail() {
  echo "FALHA: $*"
  for f in "$DIR"/*.log; do echo "--- $f"; cat "$f"; done
  exit 1
}

wait_line() {
  i=0
  until grep -q "$2" "$1" 2>/dev/null; do
    i=$((i + 1))
    [ "$i" -le "${WAIT_LIMIT:-200}" ] || fail "esperando '$2' em $1"
    sleep 0.1
  done
}

start_server() {
  server_bin_=$1
  shift
  mkdir -p "$DIR/server"
  QUILLMOOR_SERVER_KEY=$("$server_bin_" keygen --out "$DIR/server/identity.key") || fail "keygen"
  "$server_bin_" run --listen 127.0.0.1:0 --data "$DIR/server" "$@" >"$DIR/server.log" 2>&1 &
  SERVER_PID=$!
  wait_line "$DIR/server.log" "porta [0-9]"
  QUILLMOOR_SERVER=127.0.0.1:$(sed -n 's/.*(porta \([0-9]*\)).*/\1/p' "$DIR/server.log" | head -n 1)
  export QUILLMOOR_SERVER QUILLMOOR_SERVER_KEY
}
