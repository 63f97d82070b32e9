#!/usr/bin/env bash
# The game started beside an asset folder that lacks the wardrobe stops with that file's path,
# before any window opens (the display is taken away, so a window attempt would say "window:").
# Usage: missing_asset.sh <velmora executable>
set -euo pipefail
game=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ln "$game" "$dir/velmora" 2>/dev/null || cp "$game" "$dir/velmora"
mkdir -p "$dir/assets/characters"
touch "$dir/assets/characters/man.glb" "$dir/assets/characters/woman.glb"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$dir/velmora" >"$dir/out" 2>&1 || status=$?
if [ "$status" -ne 1 ]; then
  echo "expected exit status 1, got $status"; cat "$dir/out"; exit 1
fi
if ! grep -q "$dir/assets/characters/wardrobe.json" "$dir/out" || grep -q "window" "$dir/out"; then
  echo "expected a stop naming the wardrobe before any window:"; cat "$dir/out"; exit 1
fi
echo "ok: $(cat "$dir/out")"
