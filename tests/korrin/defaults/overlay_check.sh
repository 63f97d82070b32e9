#!/bin/sh
# Usage: overlay_check.sh <overlay_check program>  (needs a display: run under xvfb-run)
set -eu
. "$(dirname "$0")/../../xdotool.sh"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$1" >"$out" 2>&1 &
pid=$!
win=$(xdotool search --sync --onlyvisible --name "overlay check" | head -n 1)
# Focus can fail while the window is still being mapped: try again briefly.
for i in 1 2 3 4 5 6 7 8 9 10; do
  xdotool windowfocus --sync "$win" 2>/dev/null && break
  sleep 0.2
done
# Keys pressed before the first frame is drawn would toggle the panel before it was ever seen
# hidden: wait (up to 30 s) for the first frame's report.
for i in $(seq 1 150); do
  grep -q '^panel hidden' "$out" && break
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
  sleep 0.4
}
press F3
press F3
press Escape
press q
status=0
wait "$pid" || status=$?
cat "$out"
[ "$status" -eq 0 ] || { echo "overlay_check: the program failed ($status)"; exit 1; }
want="panel hidden
panel shown
panel hidden
escape
exit: q"
got=$(grep -E '^(panel|escape|exit)' "$out")
[ "$got" = "$want" ] || { echo "overlay_check: expected"; echo "$want"; echo "overlay_check: got"; echo "$got"; exit 1; }
