#!/usr/bin/env bash
# Runs a Windows test program under Wine against real rendezvous servers, which a
# server_broker of the Linux build starts on 127.0.0.1 on the program's behalf (a
# Windows program under Wine cannot start a Linux one). Starts the broker, hands
# its address to the program in QM_TEST_SERVER_BROKER, runs the program and ends
# the broker on every way out. The broker's standard input is a pipe from this
# script, so the broker also ends when this script is killed.
# Usage: with_server_broker.sh BROKER WINE PROGRAM [ARGS...]
set -euo pipefail
broker=$1 wine=$2 program=$3
shift 3

if [[ ! -x $broker ]]; then
  echo "no server_broker at $broker: build the target server_broker in the linux" \
    "build that QM_LINUX_TOOLS names" >&2
  exit 1
fi

coproc BROKER { exec "$broker"; }
broker_pid=$BROKER_PID
to_broker=${BROKER[1]}
from_broker=${BROKER[0]}
stop_broker() {
  exec {to_broker}>&-  # end of file on the broker's standard input
  local i
  for ((i = 0; i < 50; i++)); do
    kill -0 "$broker_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$broker_pid" 2>/dev/null || true
  wait "$broker_pid" 2>/dev/null || true
}
trap stop_broker EXIT

read -r -t 30 -u "$from_broker" word addr || {
  echo "server_broker did not start" >&2
  exit 1
}
[[ $word == broker && -n $addr ]] || {
  echo "server_broker said \"$word $addr\"" >&2
  exit 1
}
export QM_TEST_SERVER_BROKER=$addr
# The program and Wine's own server must not hold the broker's pipes.
"$wine" "$program" "$@" {to_broker}>&- {from_broker}<&-
