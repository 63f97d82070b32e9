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
  --tsan)
    build=build-tsan; flags=(-DVELMORA_TSAN=ON -DVELMORA_BENCH=OFF)
    # Reports that lie wholly in third-party libraries (Mesa's GL driver) are suppressed there,
    # each with its reason.
    export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}" ;;
  "") ;;
  *) echo "usage: $0 [--sanitize|--tsan]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
[ -x scripts/install-npm.sh ] && bash scripts/install-npm.sh

# CI keeps the warning count at zero by building with warnings as errors.
if [ "${CI:-}" = true ]; then
  flags+=(-DVELMORA_WERROR=ON)
fi

jobs=$(nproc)
cmake -S . -B "$build" -G Ninja "${flags[@]}"
cmake --build "$build" -j "$jobs"

status=0
# The files this branch changes (against its merge base with main) and the uncommitted ones must
# match .clang-format. Only those: the formatter's output differs between versions, and a file
# nobody touched must never fail someone else's run.
if ! command -v clang-format >/dev/null; then
  echo "note: clang-format not found; formatting not checked"
elif ! echo | clang-format --dry-run --Werror --assume-filename=probe.cpp >/dev/null 2>&1; then
  echo "note: this clang-format cannot check .clang-format (too old?); formatting not checked"
elif ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "note: not a git checkout; formatting not checked"
else
  base=$(git merge-base HEAD main 2>/dev/null || git merge-base HEAD origin/main 2>/dev/null || git rev-parse HEAD)
  mapfile -t changed < <({ git diff --name-only --diff-filter=d "$base" --; git ls-files --others --exclude-standard; } |
    grep -E '\.(c|cc|cpp|h|hpp)$' | sort -u)
  unformatted=()
  for f in "${changed[@]}"; do
    if [ -f "$f" ] && ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
      unformatted+=("$f")
    fi
  done
  if [ ${#unformatted[@]} -gt 0 ]; then
    echo "not formatted (run clang-format -i on them):" "${unformatted[@]}" >&2
    status=1
  fi
fi
# Suites without the gl label must not need a display.
env -u DISPLAY -u WAYLAND_DISPLAY ctest --test-dir "$build" -LE gl --output-on-failure -j "$jobs" || status=1
# Suites that need a GL context get a virtual display of their own, and share it in parallel: the
# ones that type with xdotool are marked to run alone (velmora_types_keys), so no other window takes
# their keyboard focus. The server must not reset when its last window closes: a check that
# presses its last key as its program quits would reach a display that is regenerating and fail
# with "Can't open display" (seen on two cores, with the suites run one by one at the end).
if ctest --test-dir "$build" -L gl -N | grep -q 'Total Tests: [1-9]'; then
  xvfb-run -a -s "-screen 0 1280x720x24 -noreset" ctest --test-dir "$build" -L gl --output-on-failure -j "$jobs" || status=1
fi
exit $status
