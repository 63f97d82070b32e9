#!/usr/bin/env bash
# The game started with a layout that lacks the arrivals kiosk, then one that lacks the registrar
# counter, stops during its first frame with the contract's message and status 1 (no crash). The
# generated asset folder is linked in, with the layout rewritten so that the piece in question
# becomes the other one (the layout stays valid and every piece stays in the kit).
# Usage: contract_places.sh <velmora executable> <generated asset folder>
set -euo pipefail
game=$1
assets=$(cd "$2" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ln "$game" "$dir/velmora" 2>/dev/null || cp "$game" "$dir/velmora"

check() {
  local piece=$1 other=$2 want=$3
  rm -rf "$dir/assets"
  mkdir -p "$dir/assets/world"
  for f in "$assets"/*; do
    [ "$(basename "$f")" = world ] || ln -s "$f" "$dir/assets/$(basename "$f")"
  done
  for f in "$assets"/world/*; do
    [ "$(basename "$f")" = ravuvido.json ] || ln -s "$f" "$dir/assets/world/$(basename "$f")"
  done
  sed "s/\"piece\": *\"$piece\"/\"piece\": \"$other\"/g" "$assets/world/ravuvido.json" >"$dir/assets/world/ravuvido.json"
  if grep -q "\"$piece\"" "$dir/assets/world/ravuvido.json"; then
    echo "the layout still names $piece"; exit 1
  fi
  status=0
  (cd "$dir" && timeout 240 ./velmora >"$dir/out" 2>&1) || status=$?
  if [ "$status" -ne 1 ]; then
    echo "without $piece: expected exit status 1, got $status"; cat "$dir/out"; exit 1
  fi
  if ! grep -qF "$want" "$dir/out"; then
    echo "without $piece: expected \"$want\":"; cat "$dir/out"; exit 1
  fi
  echo "ok without $piece: $(grep -F "$want" "$dir/out")"
}

check terminal_kiosk registrar_counter "first contract: no terminal_kiosk near {9807 0 -1770.5}"
check registrar_counter terminal_kiosk "first contract: no registrar_counter near {0 0 -4}"
