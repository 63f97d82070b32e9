#!/usr/bin/env bash
# The real game under xvfb-run, driven by xdotool: create an identity, connect to a listener that
# takes the connection and never answers, go back to the title and quit while the connect is still
# waiting. The game must cancel the connect and end with status 0.
#
# The check sets the connect's own limit (VELMORA_CONNECT_LIMIT) to 240 s times
# VELMORA_TIMEOUT_SCALE, so a game that waited for the connect instead would end no sooner than
# that limit after the connection. The title must show within a quarter of the limit after the
# connection (else the connect is started afresh) and the game must end within half of it: the
# two kinds of game are then told apart by a quarter of the limit, however slowly frames come.
#
# Software GL on a busy machine draws a frame every few seconds, so nothing here waits a fixed
# time: every step waits for frames the game drew after it. A frame is seen as a change of the
# window's picture (the title camera sways and the player breathes, so every frame differs); a
# press is taken by the first frame drawn after it was sent, whose end reads the input events.
# A frame takes a click's press and release together where the pointer stands; the clicks here
# still let a frame pass between the two, so each step shows in a frame of its own.
# Usage: identity_quit.sh <velmora executable> <screenshot folder>
set -euo pipefail
. "$(dirname "$0")/../xdotool.sh"
game=${1:?usage}
out=${2:?usage}
scale=${VELMORA_TIMEOUT_SCALE:-1}
case "$scale" in '' | *[!0-9]* | 0) scale=1 ;; esac
limit=$((240 * scale))  # the connect's own limit (s)
work=$(mktemp -d)
pid=""
listener=""
cleanup() {
  release_held Escape
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$listener" ] && kill "$listener" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
win=""
pace() {
  [ "$seen_frames" -gt 1 ] || return 0
  echo "identity_quit: $seen_frames frames seen, one every $(((last_frame - first_frame) / (seen_frames - 1) / 1000000)) ms at most"
}
fail() {
  pace
  echo "identity_quit: $1"
  if [ -n "$win" ]; then
    mkdir -p "$out"
    timeout 15 import -window "$win" "$out/identity-quit-failed.png" 2>/dev/null || true
  fi
  grep -v "^ALSA lib\|^AL lib\|level=ERROR" "$work/log" 2>/dev/null || true
  exit 1
}
now() { date +%s%N; }
ms_since() { echo $((($(now) - $1) / 1000000)); }

# The silent listener: accepts, notes the time of each connection in "$work/seen", never reads or
# answers.
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
held = []
while True:
    c, _ = s.accept(); held.append(c)
    with open(sys.argv[1], "a") as f: f.write("%d\n" % time.time_ns())' "$work/seen" >"$work/port" &
listener=$!
for _ in $(seq 1 300); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port" 2>/dev/null || true)
[ -n "$port" ] || fail "the silent listener did not start"
connections() { if [ -e "$work/seen" ]; then wc -l <"$work/seen"; else echo 0; fi; }

# The game's end is noted the moment it comes, by a shell that waits for it: the script itself may
# be in the middle of a screenshot then.
(
  SPACETIMEDB_SERVER="http://127.0.0.1:$port" VELMORA_IDENTITY_PATH="$work/id/velmora/pk" \
    VELMORA_CONNECT_LIMIT="$limit" "$game" 2>"$work/log" &
  echo $! >"$work/pid"
  status=0
  wait $! || status=$?
  now >"$work/ended"
  echo "$status" >"$work/status"
) &
waiter=$!
for _ in $(seq 1 300); do [ -s "$work/pid" ] && break; sleep 0.1; done
pid=$(cat "$work/pid" 2>/dev/null || true)
[ -n "$pid" ] || fail "the game was not started"
alive() { [ ! -e "$work/ended" ]; }
for _ in $(seq 1 120); do
  alive || fail "the game ended before its window opened"
  xdotool search --name "^Velmora$" >/dev/null 2>&1 && break
  sleep 0.5
done
win=$(xdotool search --name "^Velmora$" | head -n 1) || fail "no window after a minute"
xdotool windowfocus --sync "$win" 2>/dev/null || true

# The window's picture, kept in "$work/now.ppm"; prints its fingerprint. (import asks for a click
# on a window when its window has gone: the time limit ends that.)
shot() {
  alive && timeout 15 import -window "$win" -depth 8 ppm:"$work/now.ppm" 2>/dev/null || return 1
  md5sum <"$work/now.ppm" | cut -c1-32
}
# drawn FIRST MS: waits until the picture differs from FIRST (a fingerprint of shot); status 0 for a
# new frame, 1 when the game ended or its window went, 2 when it drew nothing for MS ms.
# Each frame seen is counted, for the frame time the last line reports.
seen_frames=0
first_frame=""
last_frame=""
drawn() {
  local since next
  since=$(now)
  while alive; do
    next=$(shot) || return 1
    if [ "$next" != "$1" ]; then
      last_frame=$(now)
      [ -n "$first_frame" ] || first_frame=$last_frame
      seen_frames=$((seen_frames + 1))
      return 0
    fi
    [ "$(ms_since "$since")" -lt "$2" ] || return 2
    sleep 0.2
  done
  return 1
}
# Waits until the game draws a frame after this call; fails when it draws nothing for two minutes.
frame() {
  local first status=0
  first=$(shot) || return 1
  drawn "$first" 120000 || status=$?
  [ "$status" -ne 2 ] || fail "the game drew no frame for two minutes"
  return "$status"
}
# The title form's heading, which no other page shows: the reference is taken once the title has
# faded in (the same heading in two frames running). Prints how many of its pixels differ.
heading="240x70+60+120"
differ() {
  local n status=0
  n=$(compare -metric AE -fuzz 10% "$work/title.ppm" "$work/now.ppm[$heading]" null: 2>&1) || status=$?
  if [ "$status" -le 1 ]; then echo "$n"; else echo 999999; fi
}
title() { awk -v d="$(differ)" 'BEGIN { exit !(d + 0 < 100) }'; }

# Wait until the title form shows (the image is no longer one flat colour).
shown=0
for _ in $(seq 1 120); do
  alive || fail "the game ended before the title was drawn"
  spread=$(timeout 15 import -window "$win" png:- 2>/dev/null | convert - -format "%[fx:standard_deviation]" info: 2>/dev/null || echo 0)
  if awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }'; then
    shown=1
    break
  fi
  sleep 0.5
done
[ "$shown" -eq 1 ] || fail "the title was not drawn within a minute"
settled=0
shot >/dev/null || fail "the game ended before the title was drawn"
convert "$work/now.ppm[$heading]" +repage "$work/title.ppm"
for _ in $(seq 1 30); do
  frame || fail "the game ended before the title was drawn"
  if [ "$(differ)" = 0 ]; then
    settled=1
    break
  fi
  convert "$work/now.ppm[$heading]" +repage "$work/title.ppm"
done
[ "$settled" -eq 1 ] || fail "the title's heading did not settle in 30 frames"

# The forms are clicked rather than reached with arrow keys (a key held across a frame repeats).
# Positions are those of the 1280 x 720 window: the title's "Identity" and "Quit", the identity
# form's "Create identity", "Connect account" and "Back". A click moves the pointer there, presses,
# waits for a frame to take the press, releases and waits for a frame to take the release.
click() {
  xdotool mousemove --window "$win" "$1" "$2" mousedown --window "$win" 1
  frame || return 1
  xdotool mouseup --window "$win" 1
  frame
}
# until_shown TEST X Y FRAMES TRIES: clicks at X Y until TEST holds, giving each click FRAMES frames
# to show its effect.
until_shown() {
  local test=$1 x=$2 y=$3 frames=$4 tries=$5
  for _ in $(seq 1 "$tries"); do
    alive || return 1
    click "$x" "$y" || return 1
    for _ in $(seq 1 "$frames"); do
      $test && return 0
      frame || return 1
    done
    $test && return 0
  done
  return 1
}
keyed() { [ -s "$work/id/velmora/pk" ]; }
on_title() { shot >/dev/null && title; }
off_title() { shot >/dev/null && ! title; }
want=0
connected() { [ "$(connections)" -ge "$want" ]; }

for _ in $(seq 1 6); do
  keyed && break
  alive || fail "the game ended while creating the identity"
  until_shown off_title 236 440 3 4 || fail "Identity on the title did not open the identity form"
  xdotool type --window "$win" --delay 400 "horse"
  until_shown keyed 475 403 20 1 || true  # Create identity
done
keyed || fail "no key file after Create identity"

# A game that waited for the connect would end when the connect gives up, $limit s after the
# connection, so Quit must be taken well before then, or the check could not tell the two apart.
# Frames still count here: the connection is looked for between frames, and Back is Escape (the
# held Connect button's release and the key are read together, and a key needs no place to aim at).
# When the title shows later than a quarter of the limit after the connection (a very slow
# machine), the form is opened again and the connect started afresh.
back() {
  local frames first
  xdotool mouseup --window "$win" 1 keydown --window "$win" Escape
  for frames in 1 2 3 4; do
    first=$(shot) || return 1
    title && break
    drawn "$first" 120000 || return 1
    title && break
  done
  xdotool keyup --window "$win" Escape
  title || { frame; return 1; }
}
ready=0
for attempt in 1 2 3 4; do
  want=$(($(connections) + 1))
  if [ "$attempt" -gt 1 ]; then
    until_shown off_title 236 440 3 4 || fail "Identity on the title did not open the identity form"
  fi
  # Connect account, held until the listener has the connection; only every second look is a
  # screenshot, which counts the frames (a connect still waiting ignores the click, so a new one may
  # take until it ends).
  for _ in $(seq 1 60); do
    alive || fail "the game ended while connecting"
    xdotool mousemove --window "$win" 475 447 mousedown --window "$win" 1
    first=$(shot) || fail "the game ended while connecting"
    frames=0
    since=$(now)
    while ! connected && [ "$frames" -lt 6 ]; do
      sleep 0.1
      connected && break
      sleep 0.1
      next=$(shot) || fail "the game ended while connecting"
      [ "$next" = "$first" ] || { frames=$((frames + 1)); first=$next; since=$(now); }
      [ "$(ms_since "$since")" -lt 120000 ] || fail "the game drew no frame for two minutes"
    done
    connected && break
    xdotool mouseup --window "$win" 1
    frame || fail "the game ended while connecting"
  done
  connected || fail "Connect account never reached the listener"
  connected_at=$(tail -n 1 "$work/seen")
  cp "$work/now.ppm" "$work/connecting.ppm"
  for _ in 1 2 3 4 5 6; do back && break; done
  title || fail "Back (Escape) did not return to the title"
  waited=$(ms_since "$connected_at")
  if [ "$waited" -gt $((limit * 250)) ]; then
    echo "identity_quit: the title showed ${waited} ms after the connection; connecting again"
    continue
  fi
  ready=1
  break
done
[ "$ready" -eq 1 ] || fail "the title never showed within $((limit / 4)) s of a connection"
# Quit: pressed on the title, now on top, and taken by the first frame drawn after the press (that
# frame's end reads the press; the next one acts on it). From then on a game that quits draws at
# most that one more frame, so a title that keeps drawing lost the press: it is pressed again.
# The game must have ended half the limit after the connection.
deadline=$((connected_at + limit * 500000000))
left() { echo $(((deadline - $(now)) / 1000000)); }
taken=""
for _ in $(seq 1 3); do
  alive || break
  pressed=$(now)
  xdotool mousemove --window "$win" 236 497 mousedown --window "$win" 1
  taken=$pressed  # the game may end before a screenshot shows a frame
  first=$(shot) || break
  status=0
  [ "$(left)" -gt 0 ] || break
  drawn "$first" "$(left)" || status=$?
  [ "$status" -eq 0 ] || break
  taken=$(now)
  frames=0
  while [ "$frames" -lt 3 ]; do
    first=$(shot) || break
    [ "$(left)" -gt 0 ] || break
    drawn "$first" "$(left)" || break
    frames=$((frames + 1))
  done
  [ "$frames" -ge 3 ] || break
  xdotool mouseup --window "$win" 1
  frame || break
  echo "identity_quit: the title drew on after the Quit press; pressing again"
done
[ -n "$taken" ] || taken=$(now)
while alive; do
  if [ "$(left)" -le 0 ]; then
    fail "Quit during a connect did not end the game within $((limit / 2)) s of the connection, as a game that waits for the connect's own $limit s limit would not"
  fi
  sleep 0.1
done
wait "$waiter" || true
pid=""
ended=$(cat "$work/ended")
ms=$(((ended - taken) / 1000000))
total=$(((ended - connected_at) / 1000000))
status=$(cat "$work/status")
mkdir -p "$out"
convert "$work/connecting.ppm" "$out/identity-connecting.png" 2>/dev/null || true
[ "$status" -eq 0 ] || fail "the game ended with status $status"
[ "$total" -lt $((limit * 500)) ] || fail "the game ended ${total} ms after the connection, over half the connect's own $limit s limit"
pace
echo "identity_quit: quit during a connect to a silent listener ended the game ${ms} ms after taking the press, ${total} ms after the connection (its limit ${limit} s), with status 0"
