#!/usr/bin/env bash
# The layer checker over a tiny fake tree (three game libraries and a shell): the clean tree passes,
# and each way of breaking the order is reported with its file, line and the edge, so the checker
# cannot silently pass everything.
# Usage: layers_check.sh <check-layers.sh>
set -euo pipefail
check=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The clean tree: low <- mid <- high <- shell, high reaching low only through mid; mid declares a
# class of low ahead and one that no game library defines.
clean=$dir/clean
mkdir -p "$clean"/game/{low/sub,mid,high}
cat >"$clean/CMakeLists.txt" <<'EOF'
# Modules, lowest first.
set(VELMORA_MODULES
  korrin
  game/low  # the lowest game library
  game/mid
  game/high
  game
)
EOF
cat >"$clean/game/low/CMakeLists.txt" <<'EOF'
add_library(v_low a.cpp)
target_link_libraries(v_low PUBLIC korrin)
EOF
cat >"$clean/game/mid/CMakeLists.txt" <<'EOF'
add_library(v_mid m.cpp)
target_link_libraries(v_mid PUBLIC v_low)
EOF
cat >"$clean/game/high/CMakeLists.txt" <<'EOF'
add_library(v_high b.cpp)
target_link_libraries(v_high
  PUBLIC v_mid  # brings v_low along
  PRIVATE korrin)
EOF
cat >"$clean/game/CMakeLists.txt" <<'EOF'
add_library(v_game app.cpp)
target_link_libraries(v_game PUBLIC v_high)
EOF
printf '#pragma once\n#include <vector>\nstruct ay {\n  int n = 0;\n};\n' >"$clean/game/low/a.h"
printf '#include "game/low/a.h"\n#include "a.h"\n' >"$clean/game/low/a.cpp"
printf '#pragma once\n// #include "game/high/b.h" is what the shell does\n' >"$clean/game/low/sub/note.h"
printf '#pragma once\n#include "game/low/a.h"\nstruct ay;\nstruct elsewhere;\n' >"$clean/game/mid/m.h"
printf '#include "game/mid/m.h"\n' >"$clean/game/mid/m.cpp"
printf '#pragma once\n#include "game/low/a.h"\n#include "game/mid/m.h"\nclass bee final : public ay {};\nstruct bee;\n' >"$clean/game/high/b.h"
printf '#include "game/high/b.h"\n' >"$clean/game/high/b.cpp"
printf '#pragma once\n#include "korrin/korrin.h"\n' >"$clean/game/shell.h"
printf '#include "game/shell.h"\n#include "game/high/b.h"\n#include "game/low/a.h"\n' >"$clean/game/app.cpp"

# name | change to the clean tree (run inside it) | a line the report must hold ("" = passes)
cases=(
  'clean|true|'
  'include from a lower library into a higher one|echo "#include \"game/high/b.h\"" >>game/low/a.cpp|game/low/a.cpp:3: game/low may not include game/high/b.h (higher layer game/high)'
  'include of the shell'\''s own header|echo "#include \"game/shell.h\"" >>game/high/b.cpp|game/high/b.cpp:2: game/high may not include game/shell.h (higher layer game)'
  'include one step up|echo "#include \"game/mid/m.h\"" >>game/low/a.h|game/low/a.h:6: game/low may not include game/mid/m.h (higher layer game/mid)'
  'relative include upward|echo "#include \"../high/b.h\"" >>game/mid/m.cpp|game/mid/m.cpp:2: game/mid may not include game/high/b.h (higher layer game/high)'
  'angle-bracket include upward, spaced|echo "  #  include <game/mid/m.h>" >>game/low/a.cpp|game/low/a.cpp:3: game/low may not include game/mid/m.h (higher layer game/mid)'
  'upward include from a plain subfolder|echo "#include \"game/high/b.h\"" >>game/low/sub/note.h|game/low/sub/note.h:3: game/low may not include game/high/b.h (higher layer game/high)'
  'forward declaration of a higher class|echo "  struct bee;" >>game/low/a.h|game/low/a.h:6: game/low may not declare bee of game/high (higher layer)'
  'forward declaration of a lower class not linked|sed -i "s/PUBLIC v_mid.*/PUBLIC korrin/" game/high/CMakeLists.txt; echo "struct ay;" >>game/high/b.cpp|game/high/b.cpp:2: game/high declares ay of game/low but does not link it'
  'include of a lower library not linked|sed -i "s/PUBLIC v_mid.*/PUBLIC korrin/" game/high/CMakeLists.txt|game/high/b.h:2: game/high includes game/low/a.h but does not link game/low'\''s library'
  'link to a higher library|sed -i "s/PUBLIC korrin/PUBLIC korrin v_high/" game/low/CMakeLists.txt|game/low/CMakeLists.txt:2: v_low (game/low) may not link v_high (game/high, higher layer)'
  'link to a library of its own module|printf "add_library(v_mid_parts p.cpp)\ntarget_link_libraries(v_mid_parts PRIVATE v_low)\ntarget_link_libraries(v_mid PUBLIC v_mid_parts)\n" >>game/mid/CMakeLists.txt|'
  'link to a higher library on a later line|sed -i "s/PRIVATE korrin)/PRIVATE korrin\n  v_game)/" game/high/CMakeLists.txt|game/high/CMakeLists.txt:5: v_high (game/high) may not link v_game (game, higher layer)'
)

failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name change want <<<"$entry"
  tree=$dir/case
  rm -rf "$tree"
  cp -r "$clean" "$tree"
  (cd "$tree" && eval "$change")
  status=0
  out=$(bash "$check" "$tree" 2>&1) || status=$?
  if [ -z "$want" ]; then
    if [ $status -ne 0 ]; then
      echo "FAIL $name: expected a pass, got status $status:"; echo "$out"; failed=1
    fi
  elif [ $status -ne 1 ] || ! grep -qxF "$want" <<<"$out"; then
    echo "FAIL $name: expected status 1 and the line"; echo "  $want"; echo "got status $status:"; echo "$out"
    failed=1
  fi
  echo "--- $name (status $status)"; echo "$out"
done
exit $failed
