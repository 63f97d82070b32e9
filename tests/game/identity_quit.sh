#!/usr/bin/env bash
# The real game under xvfb-run, driven by xdotool: create an identity, connect to a listener that
# takes the connection and never answers, go back to the title and quit while the connect is still
# waiting. The game must cancel the connect and end with status 0 within 20 s of the key: well short
# of the connect's own 30 s limit, which is what a game that waited for it instead would take, and
# long enough for a few frames of software GL on a busy two-core machine.
# Usage: identity_quit.sh <velmora executable> <screenshot folder>
set -euo pipefail
game=${1:?usage}
out=${2:?usage}
work=$(mktemp -d)
pid=""
listener=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$listener" ] && kill "$listener" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
win=""
fail() {
  echo "identity_quit: $1"
  if [ -n "$win" ]; then
    mkdir -p "$out"
    import -window "$win" "$out/identity-quit-failed.png" 2>/dev/null || true
  fi
  grep -v "^ALSA lib\|^AL lib\|level=ERROR" "$work/log" 2>/dev/null || true
  exit 1
}

# The silent listener: accepts, notes each connection in "$work/seen", never reads or answers.
python3 -c '
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
held = []
while True:
    c, _ = s.accept(); held.append(c)
    open(sys.argv[1], "a").write("connection\n")' "$work/seen" >"$work/port" &
listener=$!
for _ in $(seq 1 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
[ -n "$port" ] || fail "the silent listener did not start"

SPACETIMEDB_SERVER="http://127.0.0.1:$port" VELMORA_IDENTITY_PATH="$work/id/velmora/pk" "$game" 2>"$work/log" &
pid=$!
alive() { kill -0 "$pid" 2>/dev/null; }
for _ in $(seq 1 120); do
  alive || fail "the game ended before its window opened"
  xdotool search --name "^Velmora$" >/dev/null 2>&1 && break
  sleep 0.5
done
win=$(xdotool search --name "^Velmora$" | head -n 1) || fail "no window after a minute"
xdotool windowfocus --sync "$win" 2>/dev/null || true
# Wait until the title form shows (the image is no longer one flat colour).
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
# The forms are clicked rather than reached with arrow keys: under a loaded software renderer a
# frame can outlast a key press, and a lost click is simply repeated until its effect shows (the
# key file; the listener's connection). Positions are those of the 1280 x 720 window: the title's
# "Identity" and "Quit", the identity form's "Create identity", "Connect account" and "Back".
click() {
  xdotool mousemove --window "$win" "$1" "$2"
  sleep 1
  xdotool mousedown --window "$win" 1
  sleep 2
  xdotool mouseup --window "$win" 1
  sleep 0.5
}
for _ in $(seq 1 6); do
  [ -s "$work/id/velmora/pk" ] && break
  alive || fail "the game ended while creating the identity"
  click 236 440  # Identity (on the title; nothing there on the identity form)
  xdotool type --window "$win" --delay 400 "horse"
  sleep 1
  click 475 403  # Create identity
  for _ in $(seq 1 10); do [ -s "$work/id/velmora/pk" ] && break; sleep 0.5; done
done
[ -s "$work/id/velmora/pk" ] || fail "no key file after Create identity"
for _ in $(seq 1 10); do
  [ -s "$work/seen" ] && break
  alive || fail "the game ended while connecting"
  click 475 447  # Connect account
  for _ in $(seq 1 10); do [ -s "$work/seen" ] && break; sleep 0.5; done
done
[ -s "$work/seen" ] || fail "Connect account never reached the listener"
mkdir -p "$out"
import -window "$win" "$out/identity-connecting.png" 2>/dev/null || true
click 475 578  # Back to the title, the connect still waiting
alive || fail "the game ended before Quit"
xdotool mousemove --window "$win" 236 497
sleep 1
xdotool mousedown --window "$win" 1  # Quit
start=$(date +%s%N)
while alive; do
  if [ $((($(date +%s%N) - start) / 1000000)) -gt 20000 ]; then
    xdotool mouseup --window "$win" 1 2>/dev/null || true
    fail "Quit during a connect did not end the game within 20 s"
  fi
  sleep 0.1
done
ms=$((($(date +%s%N) - start) / 1000000))
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the game ended with status $status"
echo "identity_quit: quit during a connect to a silent listener ended the game in ${ms} ms with status 0"
