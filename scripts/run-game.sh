#!/usr/bin/env bash
# Installs what is missing, builds the game and runs it: in the user's display when there is one,
# otherwise under Xvfb, taking screenshots into build/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)"

game=build/cmd/desktop/velmora
if [ ! -x "$game" ]; then
  echo "run-game: the game is not assembled yet; the engine and its tests are built (run scripts/test.sh)."
  exit 0
fi
if [ -n "${DISPLAY:-}" ]; then
  exec "$game"
fi
exec bash scripts/xvfb-screenshots.sh "$game"
