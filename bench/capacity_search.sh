#!/usr/bin/env bash
# The capacity search, meant to run inside scripts/test-env.sh: the largest number of tiles
# of the 720p30 clip at which every tile paints at least 29 fps with under 1 % of the frames
# lost, for the player (bench_tiles) and for mpv with one window per video laid out like the
# grid (bench_mpv_tiles). N steps up by 4, the player and mpv taking turns at each N so both
# meet the same machine; the gap below each one's first failure is then halved down to 1.
# Short runs: 10 s measured after 4 s warm-up. Then both once more at 4 tiles, with the
# ffmpeg floor. Figures only.
#
#   scripts/test-env.sh bench/capacity_search.sh [largest N to try=40]
set -uo pipefail
cd "$(dirname "$0")/.."
limit=${1:-40}

figure() { awk -v k="$1" '$1 == k { print $2 }' <<<"$2"; }

# Runs a bench; its figures go to stdout, and the last line it wrote to stderr too when it
# printed no figures (a run that failed).
run() {
  local out errors
  errors=$(mktemp)
  out=$(build/bin/"$@" 2>"$errors")
  grep -q '^tiles ' <<<"$out" || echo "failed: $1 ${*:2}: $(grep -v '^\[' "$errors" | tail -1)" >&2
  rm -f "$errors"
  echo "$out"
}

# Runs one bench at N tiles, prints a one-line summary to stderr; succeeds when it kept up.
keeps_up() { # bench n
  local out fps lost
  out=$(run "$1" "$2" 10 4 --no-floor)
  fps=$(figure tile_fps_min "$out")
  lost=$(figure frames_lost_pct "$out")
  printf '  %-16s N=%-3s tile_fps_min %-6s frames_lost_pct %-6s cpu_cores %s\n' "$1" "$2" \
    "${fps:-?}" "${lost:-?}" "$(figure cpu_cores "$out")" >&2
  awk -v f="${fps:-0}" -v l="${lost:-100}" 'BEGIN { exit !(f >= 29 && l < 1) }'
}

# Coarse: N = 4, 8, 12, ... until each bench first falls behind, the two taking turns.
declare -A best=([bench_tiles]=0 [bench_mpv_tiles]=0) failed=()
for ((n = 4; n <= limit; n += 4)); do
  for bench in bench_tiles bench_mpv_tiles; do
    [ -n "${failed[$bench]:-}" ] && continue
    if keeps_up "$bench" "$n"; then best[$bench]=$n; else failed[$bench]=$n; fi
  done
  [ -n "${failed[bench_tiles]:-}" ] && [ -n "${failed[bench_mpv_tiles]:-}" ] && break
done
# Fine: halve the gap between the last count that kept up and the first that did not.
for bench in bench_tiles bench_mpv_tiles; do
  low=${best[$bench]} high=${failed[$bench]:-0}
  while ((high - low > 1)); do
    mid=$(((low + high) / 2))
    if keeps_up "$bench" "$mid"; then low=$mid; else high=$mid; fi
  done
  best[$bench]=$low
done
echo "capacity: largest N with every tile >= 29 fps and < 1 % lost (10 s runs)"
capacity() { # bench: its capacity, with a "+" when it never fell behind up to the limit
  if [ -n "${failed[$1]:-}" ]; then echo "${best[$1]}"; else echo "${best[$1]}+"; fi
}
printf '%-28s %s\n' capacity_player "$(capacity bench_tiles)" capacity_mpv "$(capacity bench_mpv_tiles)"

echo "at 4 tiles, with the ffmpeg floor (10 s runs)"
player=$(run bench_tiles 4 10 4)
mpv=$(run bench_mpv_tiles 4 10 4)
printf '%-28s %s\n' player_ratio_to_floor_at_4 "$(figure ratio_to_floor "$player")" \
  player_rss_per_tile_mib_at_4 "$(figure rss_peak_per_tile_mib "$player")" \
  mpv_ratio_to_floor_at_4 "$(figure ratio_to_floor "$mpv")"
