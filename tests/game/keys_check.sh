#!/usr/bin/env bash
# The real game driven by xdotool (run under xvfb-run): the window opens on the title form; Escape
# there keeps the game running; Up (focus wraps to "Quit") then Enter ends it with status 0 within
# 20 s. Keys are held for 2 s: a key let go before the next software frame samples it is never seen.
# Usage: keys_check.sh <velmora executable>
set -euo pipefail
. "$(dirname "$0")/../xdotool.sh"
log=$(mktemp)
trap 'release_held Escape Up Return' EXIT
"$1" 2>"$log" &
pid=$!
fail() {
  echo "game_keys: $1"
  grep -v "^ALSA lib\|^AL lib" "$log" || true
  kill "$pid" 2>/dev/null || true
  rm -f "$log"
  exit 1
}
alive() { kill -0 "$pid" 2>/dev/null; }
for _ in $(seq 1 120); do
  alive || fail "the game ended before its window opened"
  xdotool search --name "^Velmora$" >/dev/null 2>&1 && break
  sleep 0.5
done
win=$(xdotool search --name "^Velmora$" | head -n 1) || fail "no window after a minute"
xdotool windowfocus --sync "$win" 2>/dev/null || true
# Keys sent before the title is drawn are lost while the world loads, and on a busy machine that
# takes far longer than any fixed wait: poll the window until the form shows (the image is no
# longer one flat colour), then give it a moment more.
drawn=0
for _ in $(seq 1 120); do
  alive || fail "the game ended before the title was drawn"
  spread=$(import -window "$win" png:- 2>/dev/null | convert - -format "%[fx:standard_deviation]" info: 2>/dev/null || echo 0)
  if awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }'; then
    drawn=1
    break
  fi
  sleep 0.5
done
[ "$drawn" -eq 1 ] || fail "the title was not drawn within a minute"
sleep 1
press() {
  xdotool keydown --window "$win" "$1"
  sleep 2
  xdotool keyup --window "$win" "$1"
  sleep 0.5
}
press Escape
alive || fail "Escape on the title ended the game"
press Up
alive || fail "Up on the title ended the game"
xdotool keydown --window "$win" Return
start=$(date +%s)
while alive; do
  [ $(($(date +%s) - start)) -le 20 ] || fail "Up then Enter did not quit within 20 s"
  sleep 0.2
done
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the game ended with status $status"
rm -f "$log"
echo "game_keys: Escape kept the title, Up then Enter quit with status 0"
