#!/usr/bin/env bash
# End-to-end check of the account session: starts the local stand-in of the game database as its
# own process on a free port, drives one new key through create -> register -> link -> e-mail ->
# name -> ping with the test driver, and ends with the driver's "N passed, M failed" line.
#   scripts/account-e2e.sh <velmora-standin> <account_e2e_driver>
set -euo pipefail
standin=${1:?usage: $0 <velmora-standin> <account_e2e_driver>}
driver=${2:?usage: $0 <velmora-standin> <account_e2e_driver>}

out=$(mktemp)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -f "$out"
}
trap cleanup EXIT

# Port 0 lets the system pick a free port; a short lifetime ends a forgotten server by itself.
"$standin" --port 0 --database velmora-e2e --lifetime 120 >"$out" 2>&1 &
pid=$!
server=""
for _ in $(seq 1 100); do
  server=$(sed -n 's/.*SPACETIMEDB_SERVER=\([^)]*\)).*/\1/p' "$out")
  [ -n "$server" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$server" ]; then
  echo "account-e2e: the stand-in did not start:" >&2
  cat "$out" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

status=0
SPACETIMEDB_SERVER="$server" SPACETIMEDB_DATABASE=velmora-e2e "$driver" || status=$?
exit $status
