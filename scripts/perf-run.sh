#!/usr/bin/env bash
# Plays the game through the script harness with test crowds of 0, 25, 100, 400, 1000 and 4199
# residents, one size at a time, and writes one JSON report. Each run lets the frames take the time
# they take (the harness's --clock wall, as the game's own loop), places the crowd, waits until it is
# complete and every body it may have is given, lets it settle for SETTLE seconds and takes the
# first resident-memory sample (a dump), then plays SPAN seconds more and takes the second. The
# frames of that span are the measured ones: per size the p50/p95/p99 of the main thread's
# processor time per frame, the fixed steps per frame (mean, max), per schedule the mean and p50
# of its processor time per frame (ms, 0 in frames it did not run), the crowd's live and near
# counts, the two resident-memory samples with their change in per cent and the peak resident
# memory, and at both samples the anonymous resident memory, the heap's bytes in use and the bytes
# the heap holds from the system (memoryMiB: a heap in use that stays flat while resident memory
# grows is the allocator or the graphics driver keeping pages, not a leak); plus the machine's load
# before and after.
#
# Usage: scripts/perf-run.sh [BUILD_DIR (build)] [REPORT (BUILD_DIR/perf/report.json)]
# Environment: PERF_SIZES ("0 25 100 400 1000 4199"), PERF_SETTLE (seconds of settling, 60),
# PERF_SPAN (seconds between the two memory samples, 60), PERF_WINDOW (480x270),
# PERF_CLOCK (wall, or fixed for frames of exactly 1/60 s).
set -euo pipefail
if [[ -z ${DISPLAY:-} ]] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$@"
fi
build=${1:-build}
harness=$(realpath -m "$build/tools/harness/velmora-harness")
[[ -x $harness ]] || { echo "perf-run: no harness at $harness (build the velmora_harness target)" >&2; exit 2; }
out=$(realpath -m "$build/perf")
report=${2:-$out/report.json}
sizes=${PERF_SIZES:-0 25 100 400 1000 4199}
settle=${PERF_SETTLE:-60}
span=${PERF_SPAN:-60}
window=${PERF_WINDOW:-480x270}
clock=${PERF_CLOCK:-wall}
mkdir -p "$out"
run() {  # run SIZE: one play of the game; leaves warm-SIZE.json and crowd-SIZE.json (the dumps)
  local n=$1 script=$out/crowd-$1.txt
  local bodies=$((n < 400 ? n : 400))  # the residents' body limit
  rm -f "$out/warm-$n.json" "$out/crowd-$n.json"
  {
    echo "key enter"
    echo "frames 100"
    echo "key f9"
    echo "type $n"
    echo "key enter"
    echo "key f8"
    echo "wait 300 switches.crowd.live == $n  # placed 256 a frame"
    echo "wait 300 residents.near >= $bodies  # bodies given 16 a frame"
    echo "play $settle"
    echo "dump warm-$n.json"
    echo "play $span"
    echo "dump crowd-$n.json"
    echo "expect switches.crowd.live == $n"
  } >"$script"
  echo "perf-run: $n residents (settle ${settle} s, measure ${span} s)" >&2
  local rc=0
  "$harness" "$script" --out "$out" --size "$window" --shadow-map 1024 --msaa off --clock "$clock" \
    >"$out/crowd-$n.log" 2>&1 || rc=$?
  echo "$rc" >"$out/crowd-$n.rc"
}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for n in $sizes; do
  run "$n"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - "$out" "$report" "$load_before" "$load_after" "$(nproc)" "$clock" $sizes <<'PY'
import json, statistics, sys
out, report, before, after, cpus, clock = sys.argv[1:7]
def pct(xs, p):
    if not xs: return None
    xs = sorted(xs)
    return round(xs[min(len(xs) - 1, int(round(p / 100 * (len(xs) - 1))))], 3)
def mean(xs):
    return round(statistics.fmean(xs), 3) if xs else None
rows = []
for n in sys.argv[7:]:
    row = {"residents": int(n)}
    try:
        row["exit"] = int(open(f"{out}/crowd-{n}.rc").read())
    except (OSError, ValueError):
        row["exit"] = None
    try:
        warm = json.load(open(f"{out}/warm-{n}.json"))
        d = json.load(open(f"{out}/crowd-{n}.json"))
        since = d["since"]
        ms, steps = since["cpuMs"], since["fixedSteps"]
        row.update(frames=len(ms), seconds=round(len(ms) * since["wallMeanMs"] / 1000, 1),
                   cpuMsP50=pct(ms, 50), cpuMsP95=pct(ms, 95), cpuMsP99=pct(ms, 99), cpuMsMean=mean(ms),
                   wallMsMean=round(since["wallMeanMs"], 3),
                   fixedStepsMean=mean(steps), fixedStepsMax=max(steps) if steps else None,
                   scheduleMs={k: {"mean": mean(v), "p50": pct(v, 50)} for k, v in since["scheduleMs"].items()},
                   live=d["switches"]["crowd"]["live"], near=d.get("residents", {}).get("near"))
        first, later = warm["memory"]["rssKiB"], d["memory"]["rssKiB"]
        row.update(rssFirstMiB=round(first / 1024, 1), rssLaterMiB=round(later / 1024, 1),
                   rssGrowthPercent=round(100 * (later - first) / first, 2),
                   # The kernel's high-water mark lags its resident count by a little.
                   peakRssMiB=round(max(d["memory"]["peakKiB"], first, later) / 1024, 1),
                   memoryMiB={when: {k[:-3]: round(v / 1024, 1) for k, v in m["memory"].items() if k != "peakKiB"}
                              for when, m in (("first", warm), ("later", d))})
    except (OSError, KeyError, ValueError, TypeError) as e:
        row["error"] = f"no dump: {e!r}"
    rows.append(row)
json.dump({"clock": clock, "load": {"before": before, "after": after, "cpus": int(cpus)}, "runs": rows},
          open(report, "w"), indent=2)
print(report)
PY
