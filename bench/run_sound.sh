#!/usr/bin/env bash
# Sound cost at many tiles: the player's and the sound server's CPU while N tiles of a small
# clip with a tone play (default 16 and 120), for each player binary given (default this
# tree's), one after the other on the same private PulseAudio (scripts/test-env.sh), so two
# builds compare in one run. Prints per point: CPU % of one core for the player and for the
# PulseAudio daemon over 20 s after 10 s of settling, the streams and clients the server
# holds.
#   bench/run_sound.sh [--tiles="16 120"] [PLAYER_BINARY...]
# Run it in the bench CPU group for figures: /work/bench-cgroup.sh bench/run_sound.sh ...
set -euo pipefail
cd "$(dirname "$0")/.."

tiles="16 120"
players=()
for arg in "$@"; do
  case "$arg" in
    --tiles=*) tiles="${arg#*=}" ;;
    *) players+=("$(realpath "$arg")") ;;
  esac
done
[ "${#players[@]}" -gt 0 ] || players=("$PWD/build/bin/pelorin-player")

clip=$(mktemp -d /tmp/pelorin-sound-bench-XXXXXX)/small-tone.mp4
trap 'rm -rf "$(dirname "$clip")"' EXIT
ffmpeg -loglevel error -f lavfi -i testsrc2=size=96x54:rate=15:duration=60 \
  -f lavfi -i sine=frequency=330:duration=60 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p -c:a aac -b:a 32k -shortest "$clip"

export BENCH_CLIP="$clip" BENCH_TILES="$tiles"
scripts/test-env.sh bash -c '
ticks() { awk "{print \$14 + \$15}" "/proc/$1/stat" 2>/dev/null || echo 0; }
hz=$(getconf CLK_TCK)
pulse=$(pgrep -u "$(id -u)" -n -x pulseaudio)
for player in "$@"; do
  for n in $BENCH_TILES; do
    files=(); for _ in $(seq "$n"); do files+=("$BENCH_CLIP"); done
    "$player" "${files[@]}" >/dev/null 2>&1 &
    pid=$!
    sleep 10
    p0=$(ticks "$pid"); s0=$(ticks "$pulse"); t0=$(date +%s.%N)
    sleep 20
    p1=$(ticks "$pid"); s1=$(ticks "$pulse"); t1=$(date +%s.%N)
    streams=$(pactl list short sink-inputs 2>/dev/null | wc -l)
    clients=$(pactl list short clients 2>/dev/null | grep -vc pactl || true)
    kill "$pid"; wait "$pid" 2>/dev/null || true
    awk -v p="$((p1 - p0))" -v s="$((s1 - s0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" \
      -v n="$n" -v bin="$player" -v st="$streams" -v cl="$clients" \
      "BEGIN { d = t1 - t0; printf \"%s tiles=%d player_cpu=%.1f%% server_cpu=%.1f%% streams=%d clients=%d\\n\", bin, n, 100 * p / hz / d, 100 * s / hz / d, st, cl }"
    sleep 3
  done
done
' bench "${players[@]}"
