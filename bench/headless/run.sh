#!/usr/bin/env bash
# Times the headless run on synthetic vortex sequences of 0.25, 1 and 4 megapixels (block
# size 4, post-processing on), without saving and with every output and compression, and
# reports frames per second (the program's own JSON statistics) and peak resident memory.
# The kernels run on MORVALEN_WORKERS worker threads, 8 unless set (the goals are for 8 cores).
# Usage: bench/headless/run.sh [build folder] [frames]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
frames="${2:-40}"
work="$build/bench-headless"
export MORVALEN_WORKERS="${MORVALEN_WORKERS:-8}"
mkdir -p "$work"
ninja -C "$build" morvalen morvalen-synth >/dev/null

echo "worker threads: $MORVALEN_WORKERS"
printf '%-10s %-14s %10s %14s\n' "size" "saving" "fps" "peak MB"
for size in 512 1024 2048; do
  sample="$work/vortex_$size"
  [ -f "$sample/ground_truth.json" ] ||
    "$build/morvalen-synth" --flow vortex --width "$size" --height "$size" --frames "$frames" --out "$sample" >/dev/null
  for saving in off all; do
    args=(--nogui --files "$sample" --block-size 4 --json-stats)
    if [ "$saving" = all ]; then
      rm -rf "$work/out"
      args+=(--output "$work/out" --output-processed-vecs --output-raw-vecs --output-processed-images
             --output-raw-images --output-vorticity)
    fi
    /usr/bin/time -f '%M' -o "$work/time.txt" "$build/morvalen" "${args[@]}" >"$work/stats.json" 2>"$work/log.txt"
    fps=$(/usr/bin/python3 -c 'import json,sys; print("%.2f" % json.load(open(sys.argv[1]))["fps"])' "$work/stats.json")
    peak_kb=$(tail -1 "$work/time.txt")
    printf '%-10s %-14s %10s %14d\n' "${size}x${size}" "$saving" "$fps" $((peak_kb / 1024))
  done
done
