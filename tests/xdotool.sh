# Sourced by the checks that type with xdotool. xdotool, tried again for up to 2 s when it cannot
# reach the display at once: on a loaded two-core machine, late in a run of some sixty GL suites on
# one server, a key sent as a check's program quit was refused with "Can't open display" although
# the server went on serving the suites after it. Any other failure is returned as it is.
xdotool() {
  xdo_err=$(mktemp)
  for xdo_try in 1 2 3 4 5 6 7 8 9 10; do
    if command xdotool "$@" 2>"$xdo_err"; then
      rm -f "$xdo_err"
      return 0
    fi
    grep -q "Can't open display" "$xdo_err" || break
    sleep 0.2
  done
  cat "$xdo_err" >&2
  rm -f "$xdo_err"
  return 1
}

# Lets go of keys and mouse buttons for the whole display, not for one window: the GL suites share
# one server that does not reset between them, and a key let go "at" a window that has already
# closed is refused (BadWindow) and stays down, auto-repeating into the next suite's window (a
# Return held on from one check started play in the next one's title). Checks call it on exit.
# Usage: release_held [key ...]  (mouse button 1 is always let go)
release_held() {
  for xdo_key in "$@"; do command xdotool keyup "$xdo_key" 2>/dev/null || true; done
  command xdotool mouseup 1 2>/dev/null || true
}
