#!/bin/sh
# Usage: keys_check.sh <paper_forms_example> <folder for screenshots>  (run under xvfb-run)
# The title form is drawn (its sheet is not empty) and Escape on it changes nothing; Play, then
# Escape opens the pause form, and from it the controls card and the wardrobe (each saved as a
# screenshot); "Main menu" returns to the title, where Up then Enter ("Quit") ends the program with
# status 0 within 5 s.
set -eu
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$1" >"$out" 2>&1 &
pid=$!
fail() {
  echo "paper_forms_keys: $*"
  cat "$out"
  kill "$pid" 2>/dev/null || true
  exit 1
}
win=$(xdotool search --sync --onlyvisible --name "paper forms" | head -n 1)
for i in 1 2 3 4 5 6 7 8 9 10; do
  xdotool windowfocus --sync "$win" 2>/dev/null && break
  sleep 0.2
done
for i in $(seq 1 150); do
  grep -q '^page 1 focus 0' "$out" && break
  sleep 0.2
done
grep -q '^page 1 focus 0' "$out" || fail "the title page never showed"
sleep 2  # the title fades in over its first second
import -window "$win" "$2/paper_forms_title.png"
# A crop of the sheet: paper-light on average, and with writing on it (many colours).
stats=$(convert "$2/paper_forms_title.png" -crop 300x400+60+120 +repage -format '%[fx:int(mean*255)] %k' info:)
mean=${stats% *}
colours=${stats#* }
[ "$mean" -gt 150 ] && [ "$colours" -gt 20 ] || fail "the title sheet looks empty (mean $mean, $colours colours)"
press() {
  # Held until the program answers, for at most 2 s (some keys change nothing here): it reads the keys once per frame, and a
  # frame under a sanitizer on a busy machine can outlast a short tap, which it would never see.
  n=$(wc -l <"$out")
  xdotool keydown "$1"
  i=0
  while [ "$(wc -l <"$out")" -le "$n" ] && [ "$i" -lt 20 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  xdotool keyup "$1"
  sleep 0.5
}
press Escape
kill -0 "$pid" 2>/dev/null || fail "Escape ended the program"
[ "$(grep -c '^page' "$out")" -eq 1 ] || fail "Escape on the title changed the page or focus"
# The last reported page and focus becomes "$1" (within 3 s).
expect() {
  for i in $(seq 1 30); do
    [ "$(grep '^page' "$out" | tail -n 1)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "expected \"$1\", last was \"$(grep '^page' "$out" | tail -n 1)\""
}
press Return
expect "page 0 focus 0"
sleep 1.6  # the stamped title sheet falls away
press Escape
expect "page 2 focus 0"
import -window "$win" "$2/paper_forms_pause.png"
press Down
press Down
press Return
expect "page 4 focus 0"
import -window "$win" "$2/paper_forms_controls.png"
press Escape
expect "page 2 focus 2"
press Up
press Return
expect "page 3 focus 0"
press Right
import -window "$win" "$2/paper_forms_wardrobe.png"
press Escape
expect "page 2 focus 1"
press Down
press Down
press Return
expect "page 1 focus 0"
press Up
expect "page 1 focus 4"
xdotool keydown Return
sleep 0.15
xdotool keyup Return
start=$(date +%s)
while kill -0 "$pid" 2>/dev/null; do
  [ $(($(date +%s) - start)) -le 5 ] || fail "Quit did not end the program within 5 s"
  sleep 0.1
done
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "paper_forms_keys: title drawn (mean $mean, $colours colours), Escape kept it, Up and Enter quit"
