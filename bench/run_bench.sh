#!/usr/bin/env bash
# Runs the tile benchmark at N = 8 and N = 12 in the private Xvfb + PulseAudio environment.
# Extra arguments: seconds measured and warm-up seconds (default 20 and 5).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target bench_tiles -- --quiet
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for n in 8 12; do
  scripts/test-env.sh build/bin/bench_tiles "$n" "${1:-20}" "${2:-5}" --sound-underruns
done
