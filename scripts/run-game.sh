#!/usr/bin/env bash
# Installs what is missing, builds the game and runs it: in the user's display when there is one,
# otherwise under Xvfb, where it presses Play on the title form, saves screenshots of the title and
# of the arrival into build/screenshots/ and ends the game. JOBS limits the build's parallel jobs.
#
# Without a display nothing waits a fixed time: software GL may draw a frame every few seconds.
# Each picture is taken once the window shows what it is named for, and is checked before it is
# reported (scripts/picture-check.sh): the title shows its paper form; the arrival shows no paper
# at all (the form has fallen away), and its 3D view, the window's middle clear of the HUD, is
# neither mostly one colour (a black view behind the HUD, the full map) nor the title's view; and
# neither is one flat colour. Play counts as taken when the game's cue log
# (VELMORA_CUES) notes the stamp on the form. A step that does not happen within its bound ends
# the run with status 1 and one line naming it; the bounds are generous and grow with
# VELMORA_TIMEOUT_SCALE (a whole number, 1 when unset) for slower machines.
set -euo pipefail
cd "$(dirname "$0")/.."

headless() {
  set -u
  local game=build/cmd/desktop/velmora out=$PWD/build/screenshots
  local scale=${VELMORA_TIMEOUT_SCALE:-1}
  case "$scale" in '' | *[!0-9]* | 0) scale=1 ;; esac
  # Globals, as the trap runs after this function has returned.
  pid=""
  work=$(mktemp -d)
  mkdir -p "$out"
  rm -f "$out/title.png" "$out/arrival.png" "$out/failed.png"
  # Ends the game: a stopped game acts on no signal but KILL until it is continued, and one that
  # does not end within 10 s of TERM is killed, so the run always ends and leaves no game behind.
  # shellcheck disable=SC2317  # called through the trap and by fail
  finish() {
    if [ -n "$pid" ]; then
      kill -CONT "$pid" 2>/dev/null || true
      kill -TERM "$pid" 2>/dev/null || true
      local i
      for ((i = 0; i < 50; i++)); do
        alive || break
        sleep 0.2
      done
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
  }
  trap finish EXIT
  # The game's own lines, without the sound library's chatter and the cue log.
  gamelog() { grep -v "^ALSA lib\|^AL lib\|^cue \|^loop \|^sounds: " "$work/log" || true; }
  fail() {
    [ -e "$work/now.png" ] && cp "$work/now.png" "$out/failed.png"
    gamelog
    echo "run-game: $1"
    exit 1
  }
  alive() { kill -0 "$pid" 2>/dev/null; }
  now() { date +%s; }
  # The screen's picture into "$work/now.png".
  shot() { timeout 30 import -window root "$work/now.png" 2>/dev/null; }
  # title FILE, arrival FILE: whether FILE shows the title form, or the arrival (its 3D view
  # changed from the title's saved picture); when not, one line saying what it shows instead.
  # shellcheck disable=SC2317  # called through await and again
  title() { bash scripts/picture-check.sh title "$1" 2>&1; }
  # shellcheck disable=SC2317
  arrival() { bash scripts/picture-check.sh arrival "$1" "$out/title.png" 2>&1; }
  # await CHECK SECONDS WHAT: screenshots until CHECK holds for one; fails naming WHAT after SECONDS.
  await() {
    local until=$(($(now) + $2 * scale)) seen="no picture"
    while :; do
      alive || fail "the game ended before $3"
      if shot; then
        seen=$("$1" "$work/now.png") && return 0
      fi
      if [ "$(now)" -ge "$until" ]; then
        fail "$3 did not show within $(($2 * scale)) s (the last picture, $out/failed.png, shows $seen)"
      fi
      sleep 0.5
    done
  }
  # again CHECK FILE WHAT: CHECK holds for the saved FILE, or the run fails saying what it shows.
  again() {
    local seen
    seen=$("$1" "$2") || fail "$2 shows $seen, not $3"
  }

  local started
  started=$(now)
  VELMORA_CUES=1 "$game" 2>"$work/log" &
  pid=$!
  # The window appears once the assets are checked and the plugins are built.
  local until=$(($(now) + 120 * scale))
  until xdotool search --name "^Velmora$" >/dev/null 2>&1; do
    alive || fail "the game ended before its window opened"
    [ "$(now)" -lt "$until" ] || fail "no window within $((120 * scale)) s"
    sleep 0.5
  done
  # The game opens black and fades the title in over its first second of frames.
  await title 180 "the title form"
  cp "$work/now.png" "$out/title.png"

  # Play is the title form's first choice: Enter presses it. It is held until the game notes the
  # stamp on the form, since a key let go before a frame reads it is never seen (held on in play,
  # Enter does nothing).
  local win
  win=$(xdotool search --name "^Velmora$" | head -n 1)
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool keydown --window "$win" Return
  until=$(($(now) + 120 * scale))
  until grep -q "^cue ui_stamp " "$work/log"; do
    alive || fail "the game ended after Play was pressed"
    [ "$(now)" -lt "$until" ] || fail "Play (Enter) was not taken within $((120 * scale)) s"
    sleep 0.2
  done
  xdotool keyup --window "$win" Return
  # The stamped form falls away over 1.5 s of frames before the arrival shows unhidden.
  await arrival 180 "the arrival"
  cp "$work/now.png" "$out/arrival.png"
  # The saved files are checked once more, so what is reported is what was written.
  again title "$out/title.png" "the title form"
  again arrival "$out/arrival.png" "the arrival"
  echo "screenshot: $out/title.png"
  echo "screenshot: $out/arrival.png"
  gamelog
  echo "run-game: the title and the arrival were drawn and saved in $(($(now) - started)) s"
}

if [ "${1:-}" = "--headless" ]; then
  headless
  exit 0
fi

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j "${JOBS:-$(nproc)}"

if [ -n "${DISPLAY:-}" ]; then
  exec build/cmd/desktop/velmora
fi
exec xvfb-run -a -s "-screen 0 1280x720x24" bash "$0" --headless
