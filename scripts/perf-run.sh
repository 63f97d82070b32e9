#!/usr/bin/env bash
# Plays the game through the script harness with test crowds of 0, 25, 100, 400, 1000 and 4199
# residents, each run to completion, and writes one JSON report: per size the p50/p95/p99 of the
# main thread's processor time per frame (the harness's `since.cpuMs`), the crowd's live and near
# counts, the harness's peak resident memory, and two resident-memory samples taken SPAN seconds
# apart at the fixed size with their change in per cent; plus the machine's load.
#
# Usage: scripts/perf-run.sh [BUILD_DIR (build)] [REPORT (BUILD_DIR/perf/report.json)]
# Environment: PERF_SIZES ("0 25 100 400 1000 4199"), PERF_FRAMES (frames measured, 600),
# PERF_SPAN (seconds between the two memory samples, 60), PERF_WINDOW (480x270).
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
frames=${PERF_FRAMES:-600}
span=${PERF_SPAN:-60}
window=${PERF_WINDOW:-480x270}
mkdir -p "$out"
run() {  # run SIZE: one play of the game; leaves SIZE.json (the dump) and SIZE.mem (samples)
  local n=$1 script=$out/crowd-$1.txt
  {
    echo "key enter"
    echo "frames 100"
    echo "key f9"
    echo "type $n"
    echo "key enter"
    echo "key f8"
    echo "frames 60  # the crowd is placed 256 a frame and gets its bodies 16 a frame"
    echo "dump warm-$n.json"
    echo "frames $frames"
    echo "dump crowd-$n.json"
    echo "expect switches.crowd.live == $n"
  } >"$script"
  echo "perf-run: $n residents ($frames frames measured)" >&2
  "$harness" "$script" --out "$out" --size "$window" --shadow-map 1024 --msaa off >"$out/crowd-$n.log" 2>&1 &
  local pid=$! first="" last="" t0
  t0=$(date +%s)
  # Resident memory at the fixed size: the first sample once the crowd is complete (its warm-up
  # dump exists), the second `span` seconds later if the run lasts that long.
  while kill -0 $pid 2>/dev/null; do
    if [[ -z $first && -f $out/warm-$n.json ]]; then
      first=$(awk '/VmRSS/ {print $2}' /proc/$pid/status 2>/dev/null || true)
      t0=$(date +%s)
    elif [[ -n $first && -z $last && $(($(date +%s) - t0)) -ge $span ]]; then
      last=$(awk '/VmRSS/ {print $2}' /proc/$pid/status 2>/dev/null || true)
    fi
    peak=$(awk '/VmHWM/ {print $2}' /proc/$pid/status 2>/dev/null || echo "${peak:-0}")
    sleep 1
  done
  local rc=0
  wait $pid || rc=$?
  echo "${first:-0} ${last:-0} ${peak:-0} $rc" >"$out/crowd-$n.mem"
  rm -f "$out/warm-$n.json"
}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for n in $sizes; do
  run "$n"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - "$out" "$report" "$load_before" "$load_after" "$(nproc)" $sizes <<'PY'
import json, sys
out, report, before, after, cpus = sys.argv[1:6]
rows = []
def pct(xs, p):
    if not xs: return None
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(round(p / 100 * (len(xs) - 1))))]
for n in sys.argv[6:]:
    row = {"residents": int(n)}
    try:
        d = json.load(open(f"{out}/crowd-{n}.json"))
        ms = d["since"]["cpuMs"]
        row.update(frames=len(ms), cpuMsP50=pct(ms, 50), cpuMsP95=pct(ms, 95), cpuMsP99=pct(ms, 99),
                   cpuMsMean=d["since"].get("cpuMeanMs"), wallMsMean=d["since"].get("wallMeanMs"),
                   live=d["switches"]["crowd"]["live"], near=d.get("residents", {}).get("near"))
    except (OSError, KeyError, ValueError) as e:
        row["error"] = f"no dump: {e}"
    first, last, peak, rc = (open(f"{out}/crowd-{n}.mem").read().split() + ["0"] * 4)[:4]
    first, last, peak = int(first), int(last), int(peak)
    peak = max(peak, first, last)  # the high-water mark is read a second apart from the samples
    row.update(exit=int(rc), peakRssMiB=round(peak / 1024, 1), rssFirstMiB=round(first / 1024, 1) if first else None,
               rssLaterMiB=round(last / 1024, 1) if last else None,
               rssGrowthPercent=round(100 * (last - first) / first, 2) if first and last else None)
    rows.append(row)
json.dump({"load": {"before": before, "after": after, "cpus": int(cpus)}, "runs": rows}, open(report, "w"), indent=2)
print(report)
PY
