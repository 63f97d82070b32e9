#!/usr/bin/env bash
# Prints the 15 slowest translation units of the last build, from the build folder's .ninja_log.
#   scripts/slowest-tus.sh [build-folder] [count]
# Times are wall-clock seconds as ninja saw them: on a busy machine they grow with the load, and
# a compiler cache hit shows as a fast compile (build with CCACHE_DISABLE=1 for true costs).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
count=${2:-15}
log="$build/.ninja_log"
if [ ! -f "$log" ]; then
  echo "slowest-tus: no $log; build first (cmake --build $build)" >&2
  exit 1
fi
# Ninja appends one line per finished step (start ms, end ms, mtime, output, hash); a later line for
# the same output replaces the earlier one, so each object counts with its last compile only.
awk -F'\t' '
  /^#/ { next }
  $4 ~ /\.o$/ { ms[$4] = $2 - $1 }
  END {
    for (o in ms) {
      src = o
      target = ""
      if (match(src, /CMakeFiles\/[^\/]*\.dir\//)) target = substr(src, RSTART + 11, RLENGTH - 16)
      sub(/^.*CMakeFiles\/[^\/]*\.dir\//, "", src)
      sub(/\.o$/, "", src)
      printf "%d\t%s (%s)\n", ms[o], src, target
    }
  }' "$log" | sort -rn | head -n "$count" | awk -F'\t' '{ printf "%8.1f s  %s\n", $1 / 1000, $2 }'
