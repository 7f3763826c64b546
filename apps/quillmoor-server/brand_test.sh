#!/bin/sh
# `quillmoor-server brand` on a real program of the project (the Linux `quillmoor`,
# or the Windows one under Wine): the branded copy registers with the server on
# loopback with no settings file and no QUILLMOOR_SERVER* environment; the
# settings file and the environment still come first; a damaged block is refused
# by the program and by brand, as are files with no block or two.
# Usage: brand_test.sh PROGRAM SERVER BUILTIN_KEY [WINE]
#   BUILTIN_KEY: the build's default key; the generic copy is tried only without one.
#   WINE: runs PROGRAM (a Windows executable) under it.
set -eu
QM="$1"
SERVER_BIN="$2"
BUILTIN_KEY="${3:-}"
WINE="${4:-}"
PROG=$(basename "$QM")
if [ -n "$WINE" ]; then
  export WINEDEBUG=-all
  WAIT_LIMIT=600  # tenths of a second; Wine starts slowly
else
  WAIT_LIMIT=200
fi
DIR=$(mktemp -d)
SERVER=""
CLIENT=""
cleanup() {
  for p in $CLIENT $SERVER; do kill "$p" 2>/dev/null || true; done
  rm -rf "$DIR"
}
trap cleanup EXIT

. "$(dirname "$0")/../../scripts/lib/script_test.sh"

# Runs program $1 with `register` and no server settings in its environment but
# the VAR=value arguments after $3; output in $DIR/$2.log (line ends without
# carriage returns). Returns when it has printed a line matching $3 (it is then
# ended) or when it has exited by itself (up to WAIT_LIMIT tenths of a second).
register() {
  prog=$1 name=$2 pattern=$3
  shift 3
  env -u QUILLMOOR_SERVER -u QUILLMOOR_SERVER_KEY HOME="$DIR/home" XDG_CONFIG_HOME="$DIR/home" \
    QUILLMOOR_PROFILE=brandtest "$@" $WINE "$prog" register </dev/null >"$DIR/$name.raw" 2>&1 &
  CLIENT=$!
  i=0
  while kill -0 "$CLIENT" 2>/dev/null && ! grep -q "$pattern" "$DIR/$name.raw"; do
    i=$((i + 1))
    [ "$i" -le "$WAIT_LIMIT" ] || fail "$name: nem '$pattern' nem fim"
    sleep 0.1
  done
  kill "$CLIENT" 2>/dev/null || true
  wait "$CLIENT" 2>/dev/null || true
  CLIENT=""
  tr -d '\r' <"$DIR/$name.raw" >"$DIR/$name.log"
}

mkdir -p "$DIR/server" "$DIR/home" "$DIR/generic" "$DIR/branded" "$DIR/damaged"
PUB=$("$SERVER_BIN" keygen --out "$DIR/server/identity.key")
"$SERVER_BIN" run --listen 127.0.0.1:0 --data "$DIR/server" >"$DIR/server.log" 2>&1 &
SERVER=$!
wait_line "$DIR/server.log" "porta [0-9]"
PORT=$(sed -n 's/.*(porta \([0-9]*\)).*/\1/p' "$DIR/server.log" | head -n 1)

# The generic build, alone in a folder: without a key it cannot connect.
cp "$QM" "$DIR/generic/$PROG"
if [ -z "$BUILTIN_KEY" ]; then
  register "$DIR/generic/$PROG" generic "online"
  grep -q "chave pública do servidor não configurada" "$DIR/generic.log" || fail "genérico sem erro de chave"
fi

# Branded with this server's identity, found like `run` finds it.
"$SERVER_BIN" brand "$DIR/generic/$PROG" --out "$DIR/branded/$PROG" \
  --address "127.0.0.1:$PORT" --data "$DIR/server" >"$DIR/brand.log" 2>&1 || fail "brand"
grep -q "servidor 127.0.0.1:$PORT, chave pública $PUB" "$DIR/brand.log" || fail "brand: saída"
cmp -s "$QM" "$DIR/generic/$PROG" || fail "brand alterou a entrada"
[ -x "$DIR/branded/$PROG" ] || fail "cópia sem permissão de execução"
[ "$(ls "$DIR/branded")" = "$PROG" ] || fail "arquivos a mais: $(ls "$DIR/branded")"

register "$DIR/branded/$PROG" branded "^online: ID"
grep -q "^servidor 127.0.0.1:$PORT\$" "$DIR/branded.log" || fail "endereço da cópia"
ID=$(sed -n 's/^online: ID //p' "$DIR/branded.log" | tr -d ' ')
[ -n "$ID" ] || fail "sem ID"
wait_line "$DIR/server.log" "$ID"

# The settings file beside the program comes before its block...
printf '{"server": "127.0.0.1:1"}' >"$DIR/branded/quillmoor.json"
register "$DIR/branded/$PROG" withfile "conectando"
grep -q "^servidor 127.0.0.1:1\$" "$DIR/withfile.log" || fail "arquivo não prevaleceu"
rm "$DIR/branded/quillmoor.json"
# ...and so does the environment: another key fails the server's identity.
register "$DIR/branded/$PROG" otherkey "^offline" \
  QUILLMOOR_SERVER_KEY=//////////////////////////////////////////8=
grep -q "^offline" "$DIR/otherkey.log" || fail "chave do ambiente: sem offline"
if grep -q "^online" "$DIR/otherkey.log"; then fail "chave do ambiente ignorada"; fi

# Rebranding a branded copy works (another address).
"$SERVER_BIN" brand "$DIR/branded/$PROG" --out "$DIR/branded/again-$PROG" \
  --address "localhost:$PORT" --data "$DIR/server" >"$DIR/again.log" 2>&1 || fail "rebrand"
register "$DIR/branded/again-$PROG" again "^online: ID"

# One byte changed inside the block: the program stops with a clear error and
# never registers anywhere; brand refuses the file and writes nothing.
OFF=$(grep -obUa "QUILLMOOR-SERVER-SETTINGS-BLOCK1" "$DIR/branded/$PROG" | cut -d: -f1)
[ "$(echo "$OFF" | wc -l)" = 1 ] || fail "marcador: $OFF"
cp "$DIR/branded/$PROG" "$DIR/damaged/$PROG"
# (The block holds a fresh key: write whichever of X and Y is not there already.)
WAS=$(dd if="$DIR/branded/$PROG" bs=1 skip=$((OFF + 50)) count=1 2>/dev/null)
NEW=X
[ "$WAS" != X ] || NEW=Y
printf '%s' "$NEW" | dd of="$DIR/damaged/$PROG" bs=1 seek=$((OFF + 50)) conv=notrunc 2>/dev/null
cmp -s "$DIR/branded/$PROG" "$DIR/damaged/$PROG" && fail "byte não mudou"
register "$DIR/damaged/$PROG" damaged "online"
grep -q "programa danificado, baixe-o novamente: bloco de configuração do servidor danificado" \
  "$DIR/damaged.log" || fail "sem erro de bloco danificado"
if grep -q "^online\|^servidor\|conectando" "$DIR/damaged.log"; then fail "cópia danificada conectou"; fi
if "$SERVER_BIN" brand "$DIR/damaged/$PROG" --out "$DIR/damaged/out" --address "127.0.0.1:$PORT" \
  --data "$DIR/server" >"$DIR/brand_damaged.log" 2>&1; then fail "brand aceitou bloco danificado"; fi
grep -q "danificado (soma de verificação)" "$DIR/brand_damaged.log" || fail "brand: motivo"

# Files with no block and with two.
head -c 200000 /dev/urandom >"$DIR/damaged/noblock"
cat "$QM" "$QM" >"$DIR/damaged/two"
for f in noblock two; do
  if "$SERVER_BIN" brand "$DIR/damaged/$f" --out "$DIR/damaged/out" --address "127.0.0.1:$PORT" \
    --data "$DIR/server" >"$DIR/brand_$f.log" 2>&1; then fail "brand aceitou $f"; fi
done
grep -q "não tem bloco de configuração" "$DIR/brand_noblock.log" || fail "noblock: motivo"
grep -q "mais de um bloco" "$DIR/brand_two.log" || fail "two: motivo"
[ ! -e "$DIR/damaged/out" ] || fail "saída escrita apesar da recusa"
[ "$(ls "$DIR/damaged" | wc -l)" = 3 ] || fail "arquivos temporários: $(ls "$DIR/damaged")"
echo "ok"
