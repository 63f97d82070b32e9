#!/usr/bin/env bash
# scripts/run-game.sh --headless against a game that is stopped (SIGSTOP) once Play is taken: the
# run must end with its line naming the step that did not happen and status 1, and leave no game
# behind, also when the game does not end on TERM. The script runs in a copy of the tree where the
# game, its picture check, xdotool and import are stand-ins, and `date` runs 30 s a call so that
# the script's 180 s bound passes in a few of its half-second rounds.
# Usage: run_game_check.sh <run-game.sh>
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
# case_of NAME ON_TERM: the run against a game that notes its cue, stops, and once continued waits
# for TERM: "ends" notes it got TERM and ends; "ignores" ignores it.
case_of() {
  local name=$1 on_term=$2 tree="$work/$1"
  mkdir -p "$tree/scripts" "$tree/build/cmd/desktop" "$tree/bin"
  cp "$script" "$tree/scripts/run-game.sh"
  cat >"$tree/scripts/picture-check.sh" <<'EOF'
# The title shows at once; the arrival never does.
[ "$1" = title ] && exit 0
echo "the title's view"
exit 1
EOF
  cat >"$tree/build/cmd/desktop/velmora" <<EOF
#!/usr/bin/env bash
if [ $on_term = ends ]; then trap 'echo ended >"$tree/term"; exit 0' TERM; else trap '' TERM; fi
echo \$\$ >"$tree/game.pid"
echo "cue ui_stamp title" >&2
kill -STOP \$\$
while :; do sleep 0.2; done
EOF
  chmod +x "$tree/build/cmd/desktop/velmora"
  cat >"$tree/bin/xdotool" <<'EOF'
#!/bin/sh
[ "$1" = search ] && echo 1
exit 0
EOF
  cat >"$tree/bin/import" <<'EOF'
#!/bin/sh
for last; do :; done
: >"$last"
EOF
  cat >"$tree/bin/date" <<EOF
#!/bin/sh
t=\$(cat "$tree/clock" 2>/dev/null || echo 1000)
echo \$((t + 30)) >"$tree/clock"
echo "\$t"
EOF
  chmod +x "$tree/bin/xdotool" "$tree/bin/import" "$tree/bin/date"

  local got=0 out bad=0
  out=$(PATH="$tree/bin:$PATH" timeout 120 bash "$tree/scripts/run-game.sh" --headless 2>&1) || got=$?
  local last game
  last=$(printf '%s\n' "$out" | tail -n 1)
  game=$(cat "$tree/game.pid" 2>/dev/null || echo "")
  if [ "$got" != 1 ]; then
    echo "FAIL $name: status $got, want 1 (124: the run did not end)"
    bad=1
  fi
  case "$last" in
    "run-game: the arrival did not show within 180 s"*) ;;
    *)
      echo "FAIL $name: last line \"$last\""
      bad=1
      ;;
  esac
  if [ -z "$game" ]; then
    echo "FAIL $name: the stand-in game never ran"
    bad=1
  elif kill -0 "$game" 2>/dev/null; then
    echo "FAIL $name: the game ($game) is left behind: $(ps -o stat=,args= -p "$game")"
    kill -KILL "$game" 2>/dev/null || true
    bad=1
  fi
  # A stopped game is let go before TERM, so it ends on its own rather than being killed.
  if [ "$on_term" = ends ] && [ ! -e "$tree/term" ]; then
    echo "FAIL $name: the game never acted on TERM"
    bad=1
  fi
  if [ "$bad" = 0 ]; then echo "ok $name"; else failed=1; fi
}

case_of "ends on TERM" ends
case_of "ignores TERM" ignores
exit "$failed"
