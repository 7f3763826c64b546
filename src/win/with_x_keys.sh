#!/bin/sh
# with_x_keys.sh WINE TEST.exe [ARGS...]: runs a Windows test under Wine and
# presses X keys for it. The test asks by writing a key name (xdotool syntax) to
# $QM_XKEY_DIR/request; the key goes through the X server (XTEST), so Windows
# programs see it as typed, not injected; the request file is then removed.
# Needs DISPLAY and xdotool; without xdotool the test is run without the helper
# and skips the cases that need typed keys.
set -u
wine=$1
shift
if ! command -v xdotool >/dev/null 2>&1; then
  exec "$wine" "$@"
fi
dir=$(mktemp -d /tmp/qm-xkeys.XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
QM_XKEY_DIR="Z:$dir" "$wine" "$@" &
pid=$!
while kill -0 "$pid" 2>/dev/null; do
  if [ -f "$dir/request" ]; then
    timeout 10 xdotool key --clearmodifiers "$(cat "$dir/request")" >/dev/null 2>&1
    rm -f "$dir/request"
  fi
  sleep 0.05
done
wait "$pid"
