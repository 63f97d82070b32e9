#!/usr/bin/env bash
# Installs what is missing, builds the game and runs it: in the user's display when there is one,
# otherwise under Xvfb, where it presses Play on the title form, saves screenshots of the title and
# of the arrival into build/screenshots/ and ends the game. JOBS limits the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j "${JOBS:-$(nproc)}"

game=build/cmd/desktop/velmora
if [ -n "${DISPLAY:-}" ]; then
  exec "$game"
fi

out=$(pwd)/build/screenshots
mkdir -p "$out"
export game out
xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
  set -u
  log=$(mktemp)
  "$game" 2>"$log" & pid=$!
  alive() { kill -0 $pid 2>/dev/null; }
  fail() { echo "run-game: $1"; cat "$log"; rm -f "$log"; exit 1; }
  # The window appears once the assets are checked and the plugins are built.
  for _ in $(seq 1 120); do
    alive || fail "the game ended before its window opened"
    xdotool search --name "^Velmora$" >/dev/null 2>&1 && break
    sleep 1
  done
  xdotool search --name "^Velmora$" >/dev/null 2>&1 || fail "no window after two minutes"
  # Software rendering is slow: give the first frames (start-up, the title fade) time to draw.
  sleep 12
  alive || fail "the game ended on its title"
  import -window root "$out/title.png" && echo "screenshot: $out/title.png"
  # Play is the title form'"'"'s first choice: Enter presses it. A key let go before the next frame
  # samples it is never seen, and software frames can take a second or more: hold it for 2.5 s
  # (held on in play, Enter does nothing).
  win=$(xdotool search --name "^Velmora$" | head -n 1)
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool keydown --window "$win" Return; sleep 2.5; xdotool keyup --window "$win" Return
  sleep 15
  alive || fail "the game ended after Play"
  import -window root "$out/arrival.png" && echo "screenshot: $out/arrival.png"
  kill $pid; wait $pid 2>/dev/null || true
  grep -v "^ALSA lib\|^AL lib" "$log" || true
  rm -f "$log"
'
