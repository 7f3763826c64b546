#!/bin/sh
# serve-synthetic and view-direct as two processes on loopback; the snapshot the
# viewer saves must equal the still synthetic screen.
set -eu
QM="$1"
CHECK="$2"
DIR=$(mktemp -d)
SERVER=""
cleanup() {
  if [ -n "$SERVER" ]; then kill "$SERVER" 2>/dev/null || true; fi
  rm -rf "$DIR"
}
trap cleanup EXIT
export QUILLMOOR_PASSWORD="ABCD-EFGH"

"$QM" serve-synthetic --listen 127.0.0.1:0 --sessions 2 --still \
  --port-file "$DIR/port" >"$DIR/server.log" 2>&1 &
SERVER=$!
i=0
while [ ! -s "$DIR/port" ]; do
  i=$((i + 1))
  if [ "$i" -gt 100 ]; then echo "servidor não abriu a porta"; cat "$DIR/server.log"; exit 1; fi
  sleep 0.1
done
PORT=$(cat "$DIR/port")

# A wrong password is refused and leaves no picture.
if QUILLMOOR_PASSWORD=errada "$QM" view-direct "127.0.0.1:$PORT" --seconds 1 \
     --snapshot "$DIR/wrong.png" >"$DIR/wrong.log" 2>&1; then
  echo "senha errada foi aceita"; cat "$DIR/wrong.log"; exit 1
fi
test ! -e "$DIR/wrong.png"

"$QM" view-direct "127.0.0.1:$PORT" --seconds 4 --quality lossless \
  --snapshot "$DIR/snap.png"
"$CHECK" "$DIR/snap.png"

# The server exits by itself after its two connections.
i=0
while kill -0 "$SERVER" 2>/dev/null; do
  i=$((i + 1))
  if [ "$i" -gt 100 ]; then echo "servidor não terminou"; cat "$DIR/server.log"; exit 1; fi
  sleep 0.1
done
wait "$SERVER"
SERVER=""
