#!/bin/sh
# The product end to end on loopback, as separate processes: quillmoor-server,
# `quillmoor host` (still synthetic screen, requests allowed) and `quillmoor view`.
# Checks the snapshot pixel for pixel, a refused wrong password, the address book,
# file transfer both ways, a listing and the remote shell; passwords given through
# the environment, standard input and a terminal prompt that does not echo them;
# and that the tool ignores the update the server offers.
set -eu
BUILT="$1"
SERVER_BIN="$2"
CHECK="$3"
DIR=$(mktemp -d)
SERVER_PID=""
HOST=""
cleanup() {
  for p in $HOST $SERVER_PID; do kill "$p" 2>/dev/null || true; done
  rm -rf "$DIR"
}
trap cleanup EXIT

. "$(dirname "$0")/../../scripts/lib/script_test.sh"

mkdir -p "$DIR/server" "$DIR/host" "$DIR/tech" "$DIR/remote" "$DIR/local" "$DIR/bin"
# A copy runs, so an update installed by mistake cannot touch the build.
QM="$DIR/bin/quillmoor"
cp "$BUILT" "$QM"
printf 'MZ%035d' 0 >"$DIR/offer.exe"  # what the server offers as the new build
start_server "$SERVER_BIN" --update "$DIR/offer.exe"

# The host's staging folder for clipboard pastes (in its temporary folder, the
# synthetic host having no home of its own): what is more than a day old goes at
# the start, the rest stays.
STAGING="$DIR/tmp/Quillmoor-area"
mkdir -p "$STAGING/velha/sub" "$STAGING/nova"
touch -d '2 days ago' "$STAGING/velha"
XDG_CONFIG_HOME="$DIR/host" HOME="$DIR/host" TMPDIR="$DIR/tmp" \
  "$QM" host --synthetic --still --allow --keep-password </dev/null >"$DIR/host.log" 2>&1 &
HOST=$!
wait_line "$DIR/host.log" "^senha: "
i=0
while [ -e "$STAGING/velha" ]; do
  i=$((i + 1))
  [ "$i" -le 200 ] || fail "pasta de colagem antiga não foi removida"
  sleep 0.1
done
test -d "$STAGING/nova" || fail "pasta de colagem recente removida"
ID=$(sed -n 's/^ID: //p' "$DIR/host.log" | head -n 1)
PW=$(sed -n 's/^senha: //p' "$DIR/host.log" | head -n 1)
echo "host $ID, senha $PW"

view_in() {
  XDG_CONFIG_HOME="$DIR/tech" HOME="$DIR/tech" "$QM" view "$@"
}
view_id() { view_in "$@" </dev/null; }
view() { view_id "$ID" "$@"; }

# A wrong password is refused and leaves no picture (the old --password still works).
if view --password errada99 --seconds 1 --snapshot "$DIR/wrong.png" >"$DIR/wrong.log" 2>&1; then
  fail "senha errada foi aceita"
fi
grep -q "senha incorreta" "$DIR/wrong.log" || fail "sem 'senha incorreta'"
test ! -e "$DIR/wrong.png" || fail "imagem com senha errada"
# No password anywhere: a clear refusal, nothing tried.
if view --seconds 1 >"$DIR/nopw.log" 2>&1; then fail "sem senha foi aceito"; fi
grep -q "informe a senha" "$DIR/nopw.log" || fail "sem pedido de senha"

# The password on standard input as a person types it, remembered in the address book.
echo "$PW" | tr a-z A-Z | view_in "$ID" --remember --seconds 3 --quality lossless \
  --snapshot "$DIR/snap.png" >"$DIR/view.log" 2>&1 || fail "view"
"$CHECK" "$DIR/snap.png" || fail "imagem diferente da tela"
grep -q "primeiro quadro em" "$DIR/view.log" || fail "sem tempo do primeiro quadro"
NORM=$(echo "$ID" | tr -d ' ')
grep -q "\"id\": \"$NORM\"" "$DIR/tech/Quillmoor/agenda.json" || fail "agenda sem o ID"
grep -q '"pw": ' "$DIR/tech/Quillmoor/agenda.json" || fail "agenda sem a senha"

# Files both ways; the saved password serves from now on.
head -c 3000000 /dev/urandom >"$DIR/local/dados.bin"
view put "$DIR/local/dados.bin" "$DIR/remote" >"$DIR/put.log" 2>&1 || fail "put"
cmp "$DIR/local/dados.bin" "$DIR/remote/dados.bin" || fail "put: conteúdo"
view ls "$DIR/remote" >"$DIR/ls.log" 2>&1 || fail "ls"
grep -q "3000000 .* dados.bin" "$DIR/ls.log" || fail "ls sem dados.bin"
mkdir "$DIR/back"
view get "$DIR/remote/dados.bin" "$DIR/back" >"$DIR/get.log" 2>&1 || fail "get"
cmp "$DIR/local/dados.bin" "$DIR/back/dados.bin" || fail "get: conteúdo"

# One shell command, its output and the closing line.
view shell -c "echo ola-do-terminal; echo erro-aqui >&2" >"$DIR/shell.log" 2>&1 || fail "shell"
grep -q "ola-do-terminal" "$DIR/shell.log" || fail "shell sem saída"
grep -q "erro-aqui" "$DIR/shell.log" || fail "shell sem a saída de erro"
grep -q "\[terminal encerrado\]" "$DIR/shell.log" || fail "shell sem encerramento"

# Bad input: an ID with letters, a password with control characters.
if QUILLMOOR_PASSWORD="$PW" view_id 12a456789 >"$DIR/badid.log" 2>&1; then fail "ID com letras aceito"; fi
grep -q "ID inválido" "$DIR/badid.log" || fail "sem 'ID inválido'"
if QUILLMOOR_PASSWORD="$(printf 'ab\tc\001d')" view --seconds 0 >"$DIR/ctl.log" 2>&1; then
  fail "senha com caracteres de controle aceita"
fi
grep -q "senha incorreta" "$DIR/ctl.log" || fail "senha de controle: sem 'senha incorreta'"

# The unattended password typed at a terminal prompt, which does not show it.
UPW="Segredo-Longo-42"
mkfifo "$DIR/tty.in"
XDG_CONFIG_HOME="$DIR/host2" HOME="$DIR/host2" \
  script -qfec "'$QM' unattended" "$DIR/tty.log" <"$DIR/tty.in" >/dev/null 2>&1 &
TTY=$!
exec 3>"$DIR/tty.in"
wait_line "$DIR/tty.log" "senha de acesso sem confirmação: "
printf '%s\r' "$UPW" >&3
wait_line "$DIR/tty.log" "senha de acesso sem confirmação definida"
exec 3>&-
wait "$TTY" || fail "unattended no terminal"
if grep -q "$UPW" "$DIR/tty.log"; then fail "a senha digitada apareceu no terminal"; fi

# A second host with no terminal to ask and no --allow refuses every request but
# the unattended password.
XDG_CONFIG_HOME="$DIR/host2" HOME="$DIR/host2" \
  "$QM" host --synthetic </dev/null >"$DIR/host2.log" 2>&1 &
HOST2=$!
HOST="$HOST $HOST2"
wait_line "$DIR/host2.log" "^senha: "
ID2=$(sed -n 's/^ID: //p' "$DIR/host2.log" | head -n 1)
PW2=$(sed -n 's/^senha: //p' "$DIR/host2.log" | head -n 1)
if QUILLMOOR_PASSWORD="$PW2" view_id "$ID2" --seconds 0 >"$DIR/refused.log" 2>&1; then
  fail "host sem --allow aceitou"
fi
grep -q "o cliente recusou o acesso" "$DIR/refused.log" || fail "sem recusa"
grep -q "recusado (sem terminal" "$DIR/host2.log" || fail "host2 não explicou a recusa"
QUILLMOOR_PASSWORD="$(echo "$UPW" | tr A-Z a-z)" view_id "$ID2" --seconds 0 >"$DIR/unattended.log" 2>&1 ||
  fail "a senha de acesso sem confirmação não serviu"

# The hosts end cleanly on SIGTERM.
for p in $HOST; do
  kill "$p"
  i=0
  while kill -0 "$p" 2>/dev/null; do
    i=$((i + 1))
    [ "$i" -le 100 ] || fail "host não terminou"
    sleep 0.1
  done
  wait "$p" || fail "host terminou com erro"
done
HOST=""
grep -q "sessão encerrada" "$DIR/host.log" || fail "host sem fim de sessão"

# The offered update was neither fetched nor installed: the tool never updates itself.
cmp -s "$BUILT" "$QM" || fail "o executável foi substituído"
test ! -e "$QM.old" && test ! -e "$QM.new" || fail "restos de uma atualização"
if grep -q "atualização enviada" "$DIR/server.log"; then fail "a atualização foi baixada"; fi
echo "ok"
