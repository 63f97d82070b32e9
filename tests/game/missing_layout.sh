#!/usr/bin/env bash
# The game started beside an asset folder whose world layout is missing stops with the layout
# reader's own message (naming "world/ravuvido.json"), before any window opens (the display is
# taken away, so a window attempt would say "window:").
# Usage: missing_layout.sh <velmora executable>; the generated assets beside it are borrowed.
set -euo pipefail
game=$1
assets=$(cd "$(dirname "$game")/assets" && pwd -P)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ln "$game" "$dir/velmora" 2>/dev/null || cp "$game" "$dir/velmora"
mkdir -p "$dir/assets/world"
for f in "$assets"/*; do
  [ "$(basename "$f")" = world ] || ln -s "$f" "$dir/assets/"
done
for f in "$assets"/world/*; do
  [ "$(basename "$f")" = ravuvido.json ] || ln -s "$f" "$dir/assets/world/"
done
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$dir/velmora" >"$dir/out" 2>&1 || status=$?
if [ "$status" -ne 1 ]; then
  echo "expected exit status 1, got $status"; cat "$dir/out"; exit 1
fi
want="$dir/assets/world/ravuvido.json: No such file or directory"
if ! grep -qF "$want" "$dir/out" || grep -q "window" "$dir/out"; then
  echo "expected the layout reader's \"$want\" before any window:"; cat "$dir/out"; exit 1
fi
echo "ok: $(cat "$dir/out")"
