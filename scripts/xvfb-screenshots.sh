#!/usr/bin/env bash
# Runs a program in a virtual display, takes a screenshot every few seconds into build/screenshots/
# and ends it after a while. Usage: xvfb-screenshots.sh <program> [seconds, default 30]
set -euo pipefail
prog=$1
secs=${2:-30}
out=$(pwd)/build/screenshots
mkdir -p "$out"
export out prog secs
xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
  "$prog" & pid=$!
  for i in $(seq 1 $((secs / 5))); do
    sleep 5
    kill -0 $pid 2>/dev/null || break
    import -window root "$out/shot-$i.png" && echo "screenshot: $out/shot-$i.png"
  done
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
'
