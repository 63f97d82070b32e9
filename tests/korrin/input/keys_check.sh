#!/bin/sh
# Usage: keys_check.sh <keys_check program>  (needs a display: run under xvfb-run)
set -eu
. "$(dirname "$0")/../../xdotool.sh"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$1" >"$out" 2>&1 &
pid=$!
win=$(xdotool search --sync --onlyvisible --name "keys check" | head -n 1)
# Focus can fail while the window is still being mapped: try again briefly.
for i in 1 2 3 4 5 6 7 8 9 10; do
  xdotool windowfocus --sync "$win" 2>/dev/null && break
  sleep 0.2
done
press() {
  # Held until the program answers, for at most 10 s: it reads the keys once per frame, and a
  # frame under a sanitizer on a busy machine can outlast a short tap, which it would never see.
  n=$(wc -l <"$out")
  xdotool keydown "$1"
  i=0
  while [ "$(wc -l <"$out")" -le "$n" ] && [ "$i" -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  xdotool keyup "$1"
  sleep 0.3
}
press Escape
press F3
press q
status=0
wait "$pid" || status=$?
cat "$out"
[ "$status" -eq 0 ] || { echo "keys_check: the program failed ($status)"; exit 1; }
for line in "just pressed 256" "just pressed 292" "just pressed 81" "exit: q"; do
  grep -qx "$line" "$out" || { echo "keys_check: missing \"$line\""; exit 1; }
done
