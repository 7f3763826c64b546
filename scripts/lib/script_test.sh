# Shared steps of the end-to-end test scripts (POSIX sh). Source it; it expects
# DIR, the test's temporary folder, whose *.log files `fail` prints.
#
# fail TEXT...: prints "FALHA: TEXT" and every log, then exits 1.
# wait_line FILE PATTERN: waits until FILE has a line matching PATTERN, at most
#   WAIT_LIMIT tenths of a second (default 200), else fails.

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
