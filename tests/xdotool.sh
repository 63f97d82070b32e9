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
