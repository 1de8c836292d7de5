#!/usr/bin/env bash
# The window's drawn frames per second and the pipeline's rate while it shows a 1 MP vortex
# sequence with vorticity and arrows, against the headless rate of the same sequence.
# Usage: bench/window/run.sh [build folder] [seconds per phase] [rounds]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-10}"
rounds="${3:-3}"
export MORVALEN_WORKERS="${MORVALEN_WORKERS:-8}"
ninja -C "$build" window_bench morvalen-synth >/dev/null
sample="$build/bench-window/vortex_1000"
if [ "$(find "$sample" -name 'frame_*' 2>/dev/null | wc -l)" -lt 40 ]; then
  rm -rf "$sample"
  "$build/morvalen-synth" --flow vortex --width 1000 --height 1000 --frames 40 --out "$sample" >/dev/null
fi
echo "worker threads: $MORVALEN_WORKERS, 1000x1000"
xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/window_bench" "$sample" "$seconds" "$rounds" 2> >(grep "^round" >&2)
