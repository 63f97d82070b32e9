#!/usr/bin/env bash
# Checks that the game's libraries form layers: no include and no link runs from a lower library
# into a higher one. The order is the top-level CMakeLists.txt's VELMORA_MODULES list (lowest
# first); the game's modules are the entries `game` and `game/...`, one library folder each (the
# `game` entry is the shell: the files directly in game/). A library folder's CMakeLists.txt says
# which libraries it builds (add_library) and links (target_link_libraries).
#
# Reported, one line each (exit status 1 when any is found):
#   - a file that includes a header of a higher layer, or of the shell's own files;
#   - a file that includes a header of a lower layer its library does not link (directly or through
#     the libraries it links), so the order above is also what each links;
#   - a file that includes a header under game/ that is in no listed library folder;
#   - a forward declaration (`struct name;`) of a class that only a higher library, or a lower one
#     not linked, defines (the include it stands for would be such an edge);
#   - a library that links a higher layer's library.
# Usage: check-layers.sh [ROOT]   (ROOT: the source tree, by default the one holding this script)
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd -P)
top=$root/CMakeLists.txt
[ -f "$top" ] || { echo "check-layers: no $top" >&2; exit 2; }

# The modules in order: the words of `set(VELMORA_MODULES ...)`, comments dropped.
mapfile -t modules < <(sed -n '/^[[:space:]]*set(VELMORA_MODULES/,/)/p' "$top" | sed 's/#.*//' |
  sed 's/set(VELMORA_MODULES//; s/)//' | tr -s ' \t' '\n\n' | grep -E '^game(/|$)' || true)
if [ ${#modules[@]} -eq 0 ]; then
  echo "check-layers: $top lists no game module in VELMORA_MODULES" >&2
  exit 2
fi

declare -A rank=()      # module folder -> its place in the order
declare -A owner=()     # library name -> the module that builds it
declare -A links=()     # library name -> the libraries it links (space-separated)
declare -A linkline=()  # "library linked" -> the CMakeLists line that links it
for i in "${!modules[@]}"; do
  rank[${modules[$i]}]=$i
done

# The libraries a module's CMakeLists.txt builds and links. A call may span lines; comments go first.
for m in "${modules[@]}"; do
  list=$root/$m/CMakeLists.txt
  [ -f "$list" ] || { echo "check-layers: module $m has no $m/CMakeLists.txt" >&2; exit 2; }
  call="" target="" line=0 n=0
  while IFS= read -r text || [ -n "$text" ]; do
    n=$((n + 1))
    text=${text%%#*}
    if [ -z "$call" ]; then
      if [[ $text =~ (add_library|target_link_libraries)[[:space:]]*\((.*) ]]; then
        call=${BASH_REMATCH[1]} text=${BASH_REMATCH[2]} target=""
      else
        continue
      fi
    fi
    done_call=0
    if [[ $text == *")"* ]]; then
      text=${text%%)*} done_call=1
    fi
    for word in $text; do
      if [ -z "$target" ]; then
        target=$word
        [ "$call" = add_library ] && owner[$target]=$m
      elif [ "$call" = target_link_libraries ]; then
        case $word in PUBLIC | PRIVATE | INTERFACE) continue ;; esac
        links[$target]="${links[$target]:-} $word"
        linkline["$target $word"]=$m/CMakeLists.txt:$n
      fi
    done
    [ $done_call = 1 ] && call=""
  done <"$list"
done

problems=0
report() {
  echo "$1"
  problems=$((problems + 1))
}

# Links: a game library links only libraries of its own module or of lower ones.
for lib in "${!links[@]}"; do
  from=${owner[$lib]:-}
  [ -n "$from" ] || continue
  for dep in ${links[$lib]}; do
    to=${owner[$dep]:-}
    [ -n "$to" ] || continue
    if [ "${rank[$to]}" -gt "${rank[$from]}" ]; then
      report "${linkline["$lib $dep"]}: $lib ($from) may not link $dep ($to, higher layer)"
    fi
  done
done

# The modules a module reaches through its libraries' links, itself included.
reach() {
  local -A seen=()
  local todo=() lib dep
  for lib in "${!owner[@]}"; do
    [ "${owner[$lib]}" = "$1" ] && todo+=("$lib")
  done
  while [ ${#todo[@]} -gt 0 ]; do
    lib=${todo[0]}
    todo=("${todo[@]:1}")
    [ -z "${seen[$lib]:-}" ] || continue
    seen[$lib]=1
    for dep in ${links[$lib]:-}; do
      [ -n "${owner[$dep]:-}" ] && todo+=("$dep")
    done
  done
  for lib in "${!seen[@]}"; do
    echo "${owner[$lib]}"
  done
}

# The module an included path under game/ belongs to (into `to`): the longest module folder holding it.
moduleOf() {
  local dir=${1%/*} m
  to=""
  for m in "${modules[@]}"; do
    if [[ $dir == "$m" || $dir == "$m"/* ]] && [ ${#m} -gt ${#to} ]; then
      to=$m
    fi
  done
}

# Every source and header of a module's folder, without the folders of other modules (a file
# list per module, one name a line), and the classes each module defines (`struct name {` or
# `class name : ...`, at any indent).
declare -A filesOf=()  # module -> its files
declare -A defines=()  # class name -> the modules that define it (space-separated)
for m in "${modules[@]}"; do
  prune=()
  for other in "${modules[@]}"; do
    [[ $other == "$m"/* ]] && prune+=(-path "$root/$other" -prune -o)
  done
  filesOf[$m]=$(find "$root/$m" "${prune[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \
    -o -name '*.cc' -o -name '*.inl' \) -print | sort)
  [ -n "${filesOf[$m]}" ] || continue
  mapfile -t files <<<"${filesOf[$m]}"
  while read -r name; do
    [[ " ${defines[$name]:-} " == *" $m "* ]] || defines[$name]="${defines[$name]:-} $m"
  done < <(grep -hoE '^[[:space:]]*(struct|class)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*([[:space:]]+final)?[[:space:]]*[:{]' \
    "${files[@]}" | sed -E 's/^[[:space:]]*(struct|class)[[:space:]]+([A-Za-z0-9_]+).*/\2/' | sort -u || true)
done

# Includes and forward declarations of each module's files.
checked=0
for m in "${modules[@]}"; do
  [ -n "${filesOf[$m]}" ] || continue
  mapfile -t files <<<"${filesOf[$m]}"
  declare -A reached=()
  while IFS= read -r r; do
    reached[$r]=1
  done < <(reach "$m")
  # file:line:text of every include line, all files in one pass.
  while IFS= read -r hit; do
    file=${hit%%:*}
    hit=${hit#*:}
    n=${hit%%:*}
    inc=${hit#*:}
    inc=${inc#*include}
    inc=${inc#"${inc%%[\"<]*}"}
    quote=${inc:0:1}
    inc=${inc:1}
    inc=${inc%%[\">]*}
    # A quoted include found beside the file is that file (resolved against the tree).
    if [ "$quote" = '"' ] && [ -e "${file%/*}/$inc" ]; then
      inc=$(realpath -m --relative-to="$root" "${file%/*}/$inc")
    fi
    [[ $inc == game/* ]] || continue
    checked=$((checked + 1))
    moduleOf "$inc"
    if [ -z "$to" ]; then
      report "${file#"$root"/}:$n: $m includes $inc, which is in no game library of VELMORA_MODULES"
    elif [ "${rank[$to]}" -gt "${rank[$m]}" ]; then
      report "${file#"$root"/}:$n: $m may not include $inc (higher layer $to)"
    elif [ "$to" != "$m" ] && [ -z "${reached[$to]:-}" ]; then
      report "${file#"$root"/}:$n: $m includes $inc but does not link $to's library"
    fi
  done < <(grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "${files[@]}" || true)
  # A forward declaration (`struct name;`) stands for an include: the class must be defined in
  # this module or one it links (`reached` holds both), unless no game library defines it at all.
  while IFS= read -r hit; do
    file=${hit%%:*}
    hit=${hit#*:}
    n=${hit%%:*}
    [[ ${hit#*:} =~ (struct|class)[[:space:]]+([A-Za-z0-9_]+) ]] || continue
    name=${BASH_REMATCH[2]}
    [ -n "${defines[$name]:-}" ] || continue
    ok=0 higher=""
    for d in ${defines[$name]}; do
      if [ -n "${reached[$d]:-}" ]; then
        ok=1
      elif [ "${rank[$d]}" -gt "${rank[$m]}" ]; then
        higher=$d
      fi
    done
    [ $ok = 1 ] && continue
    if [ -n "$higher" ]; then
      report "${file#"$root"/}:$n: $m may not declare $name of $higher (higher layer)"
    else
      report "${file#"$root"/}:$n: $m declares $name of${defines[$name]} but does not link it"
    fi
  done < <(grep -nHE '^[[:space:]]*(struct|class)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*;' "${files[@]}" || true)
  unset reached
done

if [ $problems -gt 0 ]; then
  echo "check-layers: $problems edge(s) against the order ${modules[*]} (lowest first)"
  exit 1
fi
echo "check-layers: ${#modules[@]} layers (${modules[*]}), $checked includes into game/, no upward edge"
