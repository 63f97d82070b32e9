#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
#   scripts/test.sh              plain build in build/
#   scripts/test.sh --sanitize   address + undefined-behaviour build in build-asan/
#   scripts/test.sh --tsan       thread-sanitizer build in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
flags=()
case "${1:-}" in
  --sanitize) build=build-asan; flags=(-DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF) ;;
  --tsan) build=build-tsan; flags=(-DVELMORA_TSAN=ON -DVELMORA_BENCH=OFF) ;;
  "") ;;
  *) echo "usage: $0 [--sanitize|--tsan]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
[ -x scripts/install-npm.sh ] && bash scripts/install-npm.sh

jobs=$(nproc)
cmake -S . -B "$build" -G Ninja "${flags[@]}"
cmake --build "$build" -j "$jobs"

status=0
# Suites without the gl label must not need a display.
env -u DISPLAY -u WAYLAND_DISPLAY ctest --test-dir "$build" -LE gl --output-on-failure -j "$jobs" || status=1
# Suites that need a GL context get a virtual display of their own, and share it in parallel: the
# ones that type with xdotool are marked to run alone (velmora_types_keys), so no other window takes
# their keyboard focus.
if ctest --test-dir "$build" -L gl -N | grep -q 'Total Tests: [1-9]'; then
  xvfb-run -a -s "-screen 0 1280x720x24" ctest --test-dir "$build" -L gl --output-on-failure -j "$jobs" || status=1
fi
exit $status
