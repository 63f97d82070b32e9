#!/usr/bin/env bash
# The checks run-game.sh makes of its screenshots, on saved pictures (needs ImageMagick):
#   picture-check.sh title FILE            FILE shows the title form
#   picture-check.sh arrival FILE TITLE    FILE shows the arrival in the 3D view (TITLE: the title's picture)
# Status 0 when the picture is what it is named for; 1 when it is not, with one line on standard
# output saying what it shows instead; 2 on wrong use or a file that is no picture.
#
# Every picture is read at 320 x 180, every fourth pixel of the game's 1280 x 720 (sampled, so
# each pixel keeps its exact colour):
# - one flat colour: the grey levels' standard deviation is under 0.02;
# - paper: the share of pixels in the paper forms' sheet colour, rgb(236,227,207) within 3 %: over
#   0.10 shows the title form, which covers about a fifth of the window; 0.002 or more, a form
#   still there (stamped, or its sheet falling away);
# - the 3D view: the window's middle, 35-75 % across and 20-80 % down, clear of the HUD's panels and
#   of the title form. Mostly one colour (one colour on 90 % of it or more) is no 3D view: a black
#   view behind the HUD, or the full map. It differs from the title's when, both shrunk to 32 x 27,
#   their colours differ by more than 0.02 on average (the title's slow camera sway stays under 0.01).
set -euo pipefail

usage() {
  echo "usage: $0 title FILE | arrival FILE TITLE" >&2
  exit 2
}

# measure FILE [TITLE]: "spread paper change modal" of FILE, in one pass: its grey levels' standard
# deviation, its share of paper, the mean difference of its 3D view's colours and TITLE's (both
# shrunk to 32 x 27; 1 without TITLE) and the share of its 3D view in its most common colour.
measure() {
  local view=(-crop 128x108+112+36 +repage) args=("$1" -sample 320x180\! -write mpr:pic +delete) change
  if [ $# -eq 2 ]; then
    args+=("$2" -sample 320x180\! -write mpr:title +delete)
    change=(\( \( mpr:pic "${view[@]}" -resize 32x27\! \) \( mpr:title "${view[@]}" -resize 32x27\! \)
      -compose difference -composite -format "%[fx:mean]\n" -write info:- +delete \))
  else
    change=(\( mpr:pic -format "1\n" -write info:- +delete \))
  fi
  convert "${args[@]}" \
    \( mpr:pic -colorspace gray -format "%[fx:standard_deviation] " -write info:- +delete \) \
    \( mpr:pic -fuzz 3% -fill white -opaque "rgb(236,227,207)" -fill black +opaque white \
    -format "%[fx:mean] " -write info:- +delete \) \
    "${change[@]}" mpr:pic "${view[@]}" -format %c histogram:info:- 2>/dev/null |
    awk 'NR == 1 { line = $0; next } $1 + 0 > n { n = $1 + 0 } END { if (NR > 1) print line, n / (128 * 108) }'
}
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
refuse() {
  echo "$1"
  exit 1
}

[ $# -ge 1 ] || usage
kind=$1
case "$kind" in
  title) [ $# -eq 2 ] || usage ;;
  arrival) [ $# -eq 3 ] || usage ;;
  *) usage ;;
esac
read -r spread paper change modal < <(measure "${@:2}") || {
  echo "picture-check: $2${3:+ or $3}: not a picture ImageMagick reads" >&2
  exit 2
}
above "$spread" 0.02 || refuse "one flat colour"
if [ "$kind" = title ]; then
  above "$paper" 0.10 && exit 0
  above "$paper" 0.002 && refuse "too little paper for the title form (its sheet falling away?)"
  refuse "a 3D view with no paper form"
fi
above "$paper" 0.002 && refuse "a paper form (the title or its sheet falling away)"
above "$modal" 0.9 &&
  refuse "a 3D view of mostly one colour ($(awk -v m="$modal" 'BEGIN { printf "%.0f", 100 * m }') % of its middle: a black view behind the HUD, or the full map)"
above "$change" 0.02 || refuse "the title's 3D view, unchanged"
exit 0
