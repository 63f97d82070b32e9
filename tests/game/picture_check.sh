#!/usr/bin/env bash
# scripts/picture-check.sh on saved pictures: the title, the arrival, the full map (pictures of the
# game at 1280 x 720 sampled down as the check samples, in pictures/) and, made here from them, the
# arrival's HUD over a black 3D view, the arrival moved by a pixel (as the title camera sways), the
# arrival painted to either side of the bounds of its view's colour and its paper, and a flat black
# window. Each row: the check, its pictures, the status it must give and, for a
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
# The arrival at the bounds of the rules it passes (the 3D view is the 128 x 108 pixels at 112, 36):
# its view 12,400 pixels of one colour (89.7 %) and 12,480 (90.3 %) against the 90 % of "mostly one
# colour"; 112 and 120 pixels of the paper's sheet colour (0.19 % and 0.21 % of the window, the
# arrival holding 2 of its own) against the 0.2 % of a form still there.
convert "$pics/arrival.png" +antialias -fill magenta -draw "rectangle 112,36 239,131" \
  -draw "rectangle 112,132 223,132" "$work/view_below.png"
convert "$pics/arrival.png" +antialias -fill magenta -draw "rectangle 112,36 239,132" \
  -draw "rectangle 112,133 175,133" "$work/view_above.png"
convert "$pics/arrival.png" +antialias -fill "rgb(236,227,207)" -draw "rectangle 0,160 109,160" \
  "$work/paper_below.png"
convert "$pics/arrival.png" +antialias -fill "rgb(236,227,207)" -draw "rectangle 0,160 117,160" \
  "$work/paper_above.png"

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
# The black view and the full map are neither one flat colour nor paper: the rules go in that
# order and the first broken one is said, so these lines show the view's rule alone refuses them.
row 1 "mostly one colour" arrival "$work/black_view.png" "$pics/title.png"
row 1 "mostly one colour" arrival "$pics/fullmap.png" "$pics/title.png"
row 0 "" arrival "$work/view_below.png" "$pics/title.png"
row 1 "a 3D view of mostly one colour (90 % of its middle" arrival "$work/view_above.png" "$pics/title.png"
row 0 "" arrival "$work/paper_below.png" "$pics/title.png"
row 1 "a paper form" arrival "$work/paper_above.png" "$pics/title.png"
row 1 "the title's 3D view, unchanged" arrival "$pics/arrival.png" "$pics/arrival.png"
row 1 "the title's 3D view, unchanged" arrival "$work/arrival_moved.png" "$pics/arrival.png"
row 2 "usage" arrival "$pics/arrival.png"
row 2 "missing.png: not a picture" title "$work/missing.png"
[ "$failed" -eq 0 ] && echo "picture_check: all rows hold"
exit "$failed"
