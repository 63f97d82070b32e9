#!/usr/bin/env bash
# scripts/picture-check.sh on saved pictures: the title, the arrival, the full map (pictures of the
# game at 1280 x 720 sampled down as the check samples, in pictures/) and, made here from them, the
# arrival's HUD over a black 3D view, the arrival moved by a pixel (as the title camera sways), and
# a flat black window. Each row: the check, its pictures, the status it must give and, for a
# refusal, words its line must hold.
# Usage: picture_check.sh <picture-check.sh> <pictures folder>
set -euo pipefail
check=$1
pics=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The arrival's HUD (minimap and clock, compass, account summary, plates, the destination marker
# on the left edge) over a black view: what the window shows when the 3D view is not drawn.
convert -size 320x180 xc:black \
  \( "$pics/arrival.png" -crop 44x58+0+0 +repage \) -geometry +0+0 -composite \
  \( "$pics/arrival.png" -crop 104x18+108+0 +repage \) -geometry +108+0 -composite \
  \( "$pics/arrival.png" -crop 44x20+276+38 +repage \) -geometry +276+38 -composite \
  \( "$pics/arrival.png" -crop 40x10+2+169 +repage \) -geometry +2+169 -composite \
  \( "$pics/arrival.png" -crop 20x16+0+62 +repage \) -geometry +0+62 -composite \
  "$work/black_view.png"
convert "$pics/arrival.png" -roll +1+0 "$work/arrival_moved.png"
convert -size 320x180 xc:black "$work/flat.png"

failed=0
# row WANT WORDS ARGS...: the check with ARGS gives status WANT and, when WORDS is not empty, a
# line holding them.
row() {
  local want=$1 words=$2 got=0 said
  shift 2
  said=$(bash "$check" "$@" 2>&1) || got=$?
  if [ "$got" -ne "$want" ] || [[ "$said" != *"$words"* ]]; then
    echo "FAIL: $* gave status $got (want $want) and \"$said\" (want \"$words\")"
    failed=1
  fi
}

row 0 "" title "$pics/title.png"
row 1 "a 3D view with no paper form" title "$pics/arrival.png"
row 1 "one flat colour" title "$work/flat.png"
row 0 "" arrival "$pics/arrival.png" "$pics/title.png"
row 1 "a paper form" arrival "$pics/title.png" "$pics/arrival.png"
row 1 "one flat colour" arrival "$work/flat.png" "$pics/title.png"
row 1 "mostly one colour" arrival "$work/black_view.png" "$pics/title.png"
row 1 "mostly one colour" arrival "$pics/fullmap.png" "$pics/title.png"
row 1 "the title's 3D view, unchanged" arrival "$pics/arrival.png" "$pics/arrival.png"
row 1 "the title's 3D view, unchanged" arrival "$work/arrival_moved.png" "$pics/arrival.png"
row 2 "usage" arrival "$pics/arrival.png"
row 2 "missing.png: not a picture" title "$work/missing.png"
# The black view and the full map passed the old arrival check: not one flat colour, no paper.
for p in "$work/black_view.png" "$pics/fullmap.png"; do
  read -r spread paper < <(convert "$p" \
    \( +clone -colorspace gray -format "%[fx:standard_deviation] " -write info:- +delete \) \
    -fuzz 3% -fill white -opaque "rgb(236,227,207)" -fill black +opaque white -format "%[fx:mean]\n" info:-)
  awk -v s="$spread" -v p="$paper" 'BEGIN { exit !(s >= 0.02 && p < 0.002) }' || {
    echo "FAIL: $p would not have passed the old check (spread $spread, paper $paper)"
    failed=1
  }
done
[ "$failed" -eq 0 ] && echo "picture_check: all rows hold"
exit "$failed"
