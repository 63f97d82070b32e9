#!/usr/bin/env bash
# scripts/run-game.sh --headless against a game that is stopped (SIGSTOP) once Play is taken: the
# run must end with its line naming the step that did not happen and status 1, and leave no game
# behind, also when the game does not end on TERM. The script runs in a copy of the tree where the
# game, its picture check, xdotool and import are stand-ins, and `date` runs 30 s a call so that
# the script's 180 s bound passes in a few of its half-second rounds.
#
# Each run has its own session and process group and writes into a file, not a pipe: whatever the
# script does (a game it leaves behind holds what it was given for output), the run is waited for
# at most `bound` seconds, and then everything of its session is killed, so the check ends on its
# own and leaves nothing running.
# Usage: run_game_check.sh <run-game.sh>
set -euo pipefail
script=$1
bound=90  # seconds a run is waited for: two runs end within 200 s whatever the script does
work=$(mktemp -d)
sessions=()
# Kills what is left of every run's session (by session id, as the script's own `timeout` makes
# groups of its own within it).
end_sessions() {
  local sid pid
  for sid in "${sessions[@]}"; do
    for pid in $(ps -e -o pid=,sid= | awk -v s="$sid" '$2 == s { print $1 }'); do
      kill -KILL "$pid" 2>/dev/null || true
    done
  done
}
trap 'end_sessions; rm -rf "$work"' EXIT
# Whether process $1 runs: an ended one may stay a zombie until its new parent reaps it.
running() {
  local stat
  stat=$(ps -o stat= -p "$1" 2>/dev/null || true)
  [ -n "$stat" ] && [ "${stat#Z}" = "$stat" ]
}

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

  local got=0 bad=0 run sid="" i began=$SECONDS
  # setsid execs the script in place when it may (the shell's child leads no group), so $! is the
  # session's leader; its id is read back from the script's own $$ in case setsid had to fork.
  # shellcheck disable=SC2016  # expanded by the inner shell
  PATH="$tree/bin:$PATH" setsid -w bash -c 'echo $$ >"$1"; exec bash "$2" --headless' _ \
    "$tree/session" "$tree/scripts/run-game.sh" >"$tree/out" 2>&1 </dev/null &
  run=$!
  # Counted in seconds, not rounds: on a loaded machine a round takes longer than its sleep.
  while kill -0 "$run" 2>/dev/null && [ "$SECONDS" -lt "$((began + bound))" ]; do
    sleep 0.2
  done
  for ((i = 0; i < 20; i++)); do
    sid=$(cat "$tree/session" 2>/dev/null || true)
    [ -z "$sid" ] || break
    sleep 0.1
  done
  [ -z "$sid" ] || sessions+=("$sid")
  if kill -0 "$run" 2>/dev/null; then
    [ -z "$sid" ] || kill -KILL -- "-$sid" 2>/dev/null || true
    kill -KILL "$run" 2>/dev/null || true
    wait "$run" 2>/dev/null || true  # without the shell's "Killed" line
    got=124
  else
    wait "$run" || got=$?
  fi
  local last game
  last=$(tail -n 1 "$tree/out")
  game=$(cat "$tree/game.pid" 2>/dev/null || echo "")
  if [ "$got" != 1 ]; then
    echo "FAIL $name: status $got, want 1 (124: the run did not end within $bound s)"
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
  elif running "$game"; then
    echo "FAIL $name: the game ($game) is left behind: $(ps -o stat=,args= -p "$game")"
    kill -KILL "$game" 2>/dev/null || true
    bad=1
  fi
  # A stopped game is let go before TERM, so it ends on its own rather than being killed.
  if [ "$on_term" = ends ] && [ ! -e "$tree/term" ]; then
    echo "FAIL $name: the game never acted on TERM"
    bad=1
  fi
  end_sessions
  if [ "$bad" = 0 ]; then echo "ok $name ($((SECONDS - began)) s)"; else failed=1; fi
}

case_of "ends on TERM" ends
case_of "ignores TERM" ignores
exit "$failed"
