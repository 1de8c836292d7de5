#!/usr/bin/env bash
# Times the headless run on synthetic vortex sequences of 0.25, 1 and 4 megapixels (block
# size 4, post-processing on), without saving and with every output and compression, and
# reports the steady frame rate and peak resident memory. Each case runs twice, on the first
# quarter of the frames and on all of them; the extra frames over the extra time is the rate
# with start-up and the final drain left out. (The program's own JSON rate is the source's: it
# counts frames as they enter the pipeline, so on short runs it is ahead of the processing by
# the frames still queued; it is shown beside.) The machines are shared, so every case is
# measured MORVALEN_BENCH_REPEAT times (3 unless set), the cases interleaved, and the median
# is shown with the lowest and highest rate.
# The kernels run on MORVALEN_WORKERS worker threads, 8 unless set; "all" takes every hardware
# thread. MORVALEN_BENCH_SIZES picks the sizes (default "512 1024 2048").
# Usage: bench/headless/run.sh [build folder] [frames]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
frames="${2:-100}"
work="$build/bench-headless"
repeat="${MORVALEN_BENCH_REPEAT:-3}"
sizes="${MORVALEN_BENCH_SIZES:-512 1024 2048}"
export MORVALEN_WORKERS="${MORVALEN_WORKERS:-8}"
if [ "$MORVALEN_WORKERS" = all ]; then
  MORVALEN_WORKERS=$(nproc)
fi
mkdir -p "$work"
ninja -C "$build" morvalen morvalen-synth >/dev/null

echo "worker threads: $MORVALEN_WORKERS, $frames frames, $repeat runs per case"
short=$((frames / 4))
# Runs the case with the given frame count; sets elapsed (s), peak_kb and json_fps.
run_case() {
  local count=$1
  shift
  rm -rf "$work/out"
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$build/morvalen" "$@" --files-count "$count" >"$work/stats.json" 2>"$work/log.txt"
  read -r elapsed peak_kb < <(tail -1 "$work/time.txt")
  json_fps=$(/usr/bin/python3 -c 'import json,sys; print("%.2f" % json.load(open(sys.argv[1]))["fps"])' "$work/stats.json")
}

# Median, lowest and highest of the numbers given, as "median (lowest - highest)".
spread() {
  /usr/bin/python3 -c 'import sys, statistics; v = sorted(float(a) for a in sys.argv[1:]); print("%.1f (%.1f - %.1f)" % (statistics.median(v), v[0], v[-1]))' "$@"
}

declare -A steady json peak
for size in $sizes; do
  sample="$work/vortex_$size"
  have=$(find "$sample" -name 'frame_*' 2>/dev/null | wc -l || true)
  if [ "$have" -lt "$frames" ]; then
    rm -rf "$sample"
    "$build/morvalen-synth" --flow vortex --width "$size" --height "$size" --frames "$frames" --out "$sample" >/dev/null
  fi
done
for ((r = 0; r < repeat; ++r)); do
  for size in $sizes; do
    for saving in off all; do
      args=(--nogui --files "$work/vortex_$size" --block-size 4 --json-stats)
      if [ "$saving" = all ]; then
        args+=(--output "$work/out" --output-processed-vecs --output-raw-vecs --output-processed-images
               --output-raw-images --output-vorticity)
      fi
      run_case "$short" "${args[@]}"
      short_elapsed=$elapsed
      run_case "$frames" "${args[@]}"
      key="$size $saving"
      steady[$key]+=" $(/usr/bin/python3 -c 'import sys; n, t = float(sys.argv[1]), float(sys.argv[2]); print("%.2f" % (n / t) if t > 0 else "0")' \
                      "$((frames - short))" "$(/usr/bin/python3 -c "print($elapsed - $short_elapsed)")")"
      json[$key]+=" $json_fps"
      peak[$key]+=" $((peak_kb / 1024))"
    done
  done
done

printf '%-10s %-8s %22s %22s %10s\n' "size" "saving" "steady fps" "JSON fps" "peak MB"
for size in $sizes; do
  for saving in off all; do
    key="$size $saving"
    # shellcheck disable=SC2086
    printf '%-10s %-8s %22s %22s %10s\n' "${size}x${size}" "$saving" "$(spread ${steady[$key]})" \
           "$(spread ${json[$key]})" "$(/usr/bin/python3 -c 'import sys; print(max(int(a) for a in sys.argv[1:]))' ${peak[$key]})"
  done
done
