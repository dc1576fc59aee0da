#!/usr/bin/env bash
# The overload benchmark. `points`: measures the ffmpeg floor of one stream of the 720p30
# clip, prints the tile counts at which the floor needs 1.5x and 2x the machine's cores, and
# runs the player at both counts. `capacity`: bench/capacity_search.sh (this player against
# mpv). Each part runs in its own scripts/test-env.sh (Xvfb + openbox + PulseAudio); the
# machine's load average is printed before and after. Installs mpv with apt-get when it is
# missing (the benchmark's peer only; the tests never need it). Figures only.
#
#   bench/run_overload.sh [all|points|capacity] [seconds measured=20] [warm-up=5]
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
seconds=${2:-20}
warm_up=${3:-5}

if [ "$what" != points ] && ! command -v mpv >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends mpv >/dev/null \
    || { apt-get update -qq && apt-get install -y -qq --no-install-recommends mpv >/dev/null; }
fi
cmake --build build --target bench_tiles bench_mpv_tiles -- --quiet
echo "machine: $(nproc) cores, load average before $(cut -d' ' -f1-3 /proc/loadavg)"

if [ "$what" != capacity ]; then
  points=$(scripts/test-env.sh build/bin/bench_tiles --overload-points)
  echo "$points"
  for point in overload_tiles_1.5x overload_tiles_2x; do
    n=$(awk -v k="$point" '$1 == k { print $2 }' <<<"$points")
    echo "== the player at $point: $n tiles, $seconds s after $warm_up s"
    scripts/test-env.sh build/bin/bench_tiles "$n" "$seconds" "$warm_up" --sound-underruns
  done
fi
if [ "$what" != points ]; then
  echo "== capacity search"
  scripts/test-env.sh bench/capacity_search.sh
fi
echo "load average after $(cut -d' ' -f1-3 /proc/loadavg)"
