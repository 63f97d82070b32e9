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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# small FILE [TITLE]: FILE (and TITLE) sampled down to 320 x 180 into $work/pic.miff (and title.miff).
small() {
  local args=("$1" -sample 320x180\!)
  [ $# -eq 2 ] && args+=(-write "$work/pic.miff" +delete "$2" -sample 320x180\! "$work/title.miff")
  [ $# -eq 1 ] && args+=("$work/pic.miff")
  convert "${args[@]}" 2>/dev/null || {
    echo "picture-check: $1${2:+ or $2}: not a picture ImageMagick reads" >&2
    exit 2
  }
}
view() { echo "$work/$1.miff[128x108+112+36]"; }
# measures: "spread paper modal" of the picture: its grey levels' standard deviation, its share of
# paper and the share of its 3D view in its most common colour.
measures() {
  local spread paper modal
  read -r spread paper < <(convert "$work/pic.miff" \
    \( +clone -colorspace gray -format "%[fx:standard_deviation] " -write info:- +delete \) \
    -fuzz 3% -fill white -opaque "rgb(236,227,207)" -fill black +opaque white -format "%[fx:mean]\n" info:-)
  modal=$(convert "$(view pic)" -format %c histogram:info:- |
    awk '$1 + 0 > n { n = $1 + 0 } END { print n / (128 * 108) }')
  echo "$spread $paper $modal"
}
# change: the mean difference of the picture's and the title's 3D views, both shrunk to 32 x 27.
change() {
  convert \( "$(view pic)" -resize 32x27\! \) \( "$(view title)" -resize 32x27\! \) \
    -compose difference -composite -format "%[fx:mean]" info:
}
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
refuse() {
  echo "$1"
  exit 1
}

[ $# -ge 1 ] || usage
kind=$1
case "$kind" in
  title) [ $# -eq 2 ] || usage; small "$2" ;;
  arrival) [ $# -eq 3 ] || usage; small "$2" "$3" ;;
  *) usage ;;
esac
read -r spread paper modal < <(measures)
above "$spread" 0.02 || refuse "one flat colour"
if [ "$kind" = title ]; then
  above "$paper" 0.10 && exit 0
  above "$paper" 0.002 && refuse "too little paper for the title form (its sheet falling away?)"
  refuse "a 3D view with no paper form"
fi
above "$paper" 0.002 && refuse "a paper form (the title or its sheet falling away)"
above "$modal" 0.9 &&
  refuse "a 3D view of mostly one colour ($(awk -v m="$modal" 'BEGIN { printf "%.0f", 100 * m }') % of its middle: a black view behind the HUD, or the full map)"
above "$(change)" 0.02 || refuse "the title's 3D view, unchanged"
exit 0
