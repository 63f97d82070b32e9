#!/usr/bin/env bash
# The identity form in the script harness (run under xvfb-run) against the local stand-in, started
# here on a free port with a fresh identity folder: identity.txt creates, connects and names the
# account, then the key files' modes are checked; identity_refused.txt connects to a closed port;
# identity_dropped.txt stays connected while the stand-in is stopped.
# Usage: identity_flow.sh <velmora-harness> <velmora-standin> <scripts folder> <output folder>
set -euo pipefail
harness=${1:?usage}
standin=${2:?usage}
scripts=${3:?usage}
out=${4:?usage}
work=$(mktemp -d)
pid=""
harness_pid=""
cleanup() {
  [ -n "$harness_pid" ] && kill "$harness_pid" 2>/dev/null || true
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "identity_flow: $1"
  exit 1
}

# Port 0 lets the system pick a free port; the lifetime ends a forgotten server by itself. The log
# exists before the stand-in starts: its shell opens it only once scheduled, and on a fast machine
# with many cores the first read below can come sooner (sed then fails, and set -e ends the check).
: >"$work/standin.log"
"$standin" --port 0 --database velmora --lifetime 600 >"$work/standin.log" 2>&1 &
pid=$!
server=""
for _ in $(seq 1 100); do
  server=$(sed -n 's/.*SPACETIMEDB_SERVER=\([^)]*\)).*/\1/p' "$work/standin.log")
  [ -n "$server" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$server" ] || { cat "$work/standin.log"; fail "the stand-in did not start"; }

# The checks read the form's state, not its picture: a small window (software GL's cost is per pixel).
run() {  # run <script> <server> <identity folder>
  SPACETIMEDB_SERVER="$2" SPACETIMEDB_DATABASE=velmora VELMORA_IDENTITY_PATH="$3/velmora/pk" \
    "$harness" "$scripts/$1" --out "$out" --size 240x135 --shadow-map 256 --msaa off
}

run identity.txt "$server" "$work/a" || fail "identity.txt failed"
mode() { stat -c %a "$1"; }
[ "$(mode "$work/a/velmora/pk")" = 600 ] || fail "key file mode $(mode "$work/a/velmora/pk"), want 600"
[ "$(mode "$work/a/velmora/pub")" = 644 ] || fail "pub mode $(mode "$work/a/velmora/pub"), want 644"
[ "$(mode "$work/a/velmora")" = 700 ] || fail "key folder mode $(mode "$work/a/velmora"), want 700"
[ ! -e "$work/a/velmora/identities" ] || fail "a first key was archived"
if grep -rq "correct horse battery" "$out/identity" 2>/dev/null; then fail "the passphrase reached a dump"; fi

# A port that was free a moment ago: bind it, note it, let it go.
closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
run identity_refused.txt "http://127.0.0.1:$closed" "$work/b" || fail "identity_refused.txt failed"

# The database goes away while connected: identity_dropped.txt dumps saved.json once the display
# name is saved; the stand-in is stopped then, and the form must say that the connection was lost.
rm -f "$out/identity/saved.json"
SPACETIMEDB_SERVER="$server" SPACETIMEDB_DATABASE=velmora VELMORA_IDENTITY_PATH="$work/c/velmora/pk" \
  "$harness" "$scripts/identity_dropped.txt" --out "$out" --size 240x135 --shadow-map 256 --msaa off &
harness_pid=$!
for _ in $(seq 1 1800); do
  [ -e "$out/identity/saved.json" ] && break
  kill -0 "$harness_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -e "$out/identity/saved.json" ]; then
  wait "$harness_pid" || true
  fail "identity_dropped.txt did not reach the saved display name"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=""
status=0
wait "$harness_pid" || status=$?
harness_pid=""
[ "$status" = 0 ] || fail "identity_dropped.txt failed"
echo "identity_flow: created, connected and named at the stand-in; key files 600/644 in a 700 folder; a closed port shows its error; a dropped connection replaces the last success"
