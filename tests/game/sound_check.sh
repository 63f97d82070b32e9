#!/usr/bin/env bash
# The game's sound heard through its cue log (VELMORA_CUES=1). With OpenAL's null device the
# scripted run (scripts/sound.txt) must log the bank's counts, the stamp on Play, the wind loop at
# the arrival, a jump's take-off and landing, the pause page, footsteps while walking and an engine
# loop while driving. Without any device the
# stamp script (Play pressed on the title) runs silent: one warning line, the cues logged, no crash.
# Nothing here reads the picture, so the runs draw a small window: software GL's cost is per pixel.
# Usage: sound_check.sh <velmora-harness> <scripts folder> <out folder>
set -euo pipefail
harness=$1 scripts=$2 out=$3
mkdir -p "$out"
fail=0
need() {  # need FILE PATTERN WHAT
  if grep -Eq "$2" "$1"; then echo "ok: $3: $(grep -Em1 "$2" "$1")"; else echo "missing: $3 ($2)"; fail=1; fi
}

status=0
ALSOFT_DRIVERS=null VELMORA_CUES=1 "$harness" "$scripts/sound.txt" --out "$out" --size 240x135 \
  --shadow-map 256 --msaa off >"$out/sound.out" 2>"$out/sound.err" || status=$?
[ "$status" -eq 0 ] || { echo "the scripted run failed ($status)"; cat "$out/sound.out" "$out/sound.err"; exit 1; }
need "$out/sound.err" '^sounds: 27 one-shots, 14 loops$' "the bank's counts"
need "$out/sound.err" '^cue ui_stamp volume 0\.45 ' "the stamp on Play"
need "$out/sound.err" '^loop wind on$' "the wind at the arrival"
need "$out/sound.err" '^cue cloth volume' "the jump's take-off"
need "$out/sound.err" '^cue land_(hard|loose) volume' "the jump's landing"
need "$out/sound.err" '^cue ui_page volume 0\.35 ' "the pause page opening"
need "$out/sound.err" '^cue step_[a-z]+ volume' "footsteps while walking"
need "$out/sound.err" '^loop engine_[a-z]+ on$' "an engine while driving"
need "$out/sound.err" '^loop tyres on$' "the tyres while driving"
steps=$(grep -Ec '^cue step_' "$out/sound.err" || true)
[ "$steps" -ge 3 ] || { echo "only $steps footsteps in 2 s of walking"; fail=1; }

status=0
ALSOFT_DRIVERS=no-such-driver VELMORA_CUES=1 "$harness" "$scripts/stamp.txt" --out "$out" --size 240x135 \
  --shadow-map 256 --msaa off >"$out/silent.out" 2>"$out/silent.err" || status=$?
[ "$status" -eq 0 ] || { echo "the run without a device failed ($status)"; cat "$out/silent.out" "$out/silent.err"; exit 1; }
warnings=$(grep -c 'WARNING: AUDIO' "$out/silent.err" || true)
[ "$warnings" -eq 1 ] || { echo "expected one audio warning without a device, got $warnings"; fail=1; }
need "$out/silent.err" '^sounds: 27 one-shots, 14 loops$' "the bank without a device"
need "$out/silent.err" '^cue ui_stamp ' "cues run silent without a device"
exit $fail
