#!/usr/bin/env bash
# Compares two builds on the 1 MP vortex sequence of run.sh (block size 4, post-processing on,
# all hardware threads unless MORVALEN_WORKERS says otherwise) in pairs of runs taken one after
# the other, the order alternating from pair to pair: on a shared machine whose speed drifts
# over minutes, the ratio within a pair is steadier than either rate. Each run is the steady
# rate of run.sh (100 frames less 25, start-up and drain left out) and its processor time per
# frame. Prints each build's median rate with the lowest and highest, and the median ratio of
# the pairs with its range, for the rate and for the processor time.
# Usage: bench/headless/pairs.sh BUILD_A BUILD_B [pairs] [off|all]
set -euo pipefail
a="$1"
b="$2"
pairs="${3:-6}"
saving="${4:-off}"
workers="${MORVALEN_WORKERS:-$(nproc)}"
work="$a/bench-headless"
sample="$work/vortex_1024"
mkdir -p "$work"
if [ "$(find "$sample" -name 'frame_*' 2>/dev/null | wc -l)" -lt 100 ]; then
  rm -rf "$sample"
  "$a/morvalen-synth" --flow vortex --width 1024 --height 1024 --frames 100 --out "$sample" >/dev/null
fi

# Prints "fps cpu_ms_per_frame" for the build given.
measure() {
  local build=$1
  local args=(--nogui --files "$sample" --block-size 4)
  if [ "$saving" = all ]; then
    args+=(--output "$work/pairs-out" --output-processed-vecs --output-raw-vecs --output-processed-images
           --output-raw-images --output-vorticity)
  fi
  local count
  for count in 25 100; do
    rm -rf "$work/pairs-out"
    /usr/bin/time -f '%e %U %S' -o "$work/pairs-time-$count" env MORVALEN_WORKERS="$workers" \
      "$build/morvalen" "${args[@]}" --files-count "$count" >/dev/null 2>&1
  done
  /usr/bin/python3 - "$work/pairs-time-25" "$work/pairs-time-100" <<'PY'
import sys
e1, u1, s1 = map(float, open(sys.argv[1]).read().split()[-3:])
e2, u2, s2 = map(float, open(sys.argv[2]).read().split()[-3:])
print("%.2f %.1f" % (75 / (e2 - e1), 1000 * ((u2 + s2) - (u1 + s1)) / 75))
PY
}

echo "worker threads: $workers, saving: $saving, $pairs pairs"
for ((i = 0; i < pairs; ++i)); do
  if ((i % 2)); then
    rb=$(measure "$b"); ra=$(measure "$a")
  else
    ra=$(measure "$a"); rb=$(measure "$b")
  fi
  echo "$ra $rb"
done | /usr/bin/python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin if line.strip()]
def spread(v):
    v = sorted(v)
    return "%.2f (%.2f - %.2f)" % (statistics.median(v), v[0], v[-1])
print("A rate:", spread([r[0] for r in rows]), "fps;  A processor time:", spread([r[1] for r in rows]), "ms per frame")
print("B rate:", spread([r[2] for r in rows]), "fps;  B processor time:", spread([r[3] for r in rows]), "ms per frame")
print("B / A rate:", spread([r[2] / r[0] for r in rows]), "; B / A processor time:", spread([r[3] / r[1] for r in rows]))
'
