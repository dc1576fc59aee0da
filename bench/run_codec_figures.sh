#!/usr/bin/env bash
# Same-run figures of the player beside mpv for heavier clips than the 720p bench clip:
# grainy 1080p30 H.264, HEVC, VP9 and AV1 and an H.264 stream that refreshes gradually (no key
# frame after the first) at 1.5x, 2x and 3x what the machine's cores decode (the tile counts
# come from each clip's ffmpeg floor of one stream), and a 4K30 HEVC clip light enough to
# decode in real time on two cores at 1, 2 and 3 tiles. The clips carry their frame number
# (barcode and band, as the overload test's), so the player's bench counts broken pictures.
# They are made once into build/bench-media. Each point runs the player and mpv in turns,
# `repeats` times; the medians are printed, then every run's line:
#   limit     the most new pictures a second one tile can show at N tiles:
#             min(fps, fps x cores / (N x c)), c one stream's `ffmpeg -threads 1` cores
#   share     the slowest tile's (and the median tile's) rate over that limit
#   decoded_dropped  pictures decoded and then not shown, % of those due (player only)
# Meant to run inside scripts/test-env.sh (and, on a shared machine, inside a CPU cgroup of
# a large share). Figures only.
#
#   scripts/test-env.sh bench/run_codec_figures.sh [h264|hevc|vp9|av1|refresh|hevc4k|all=all]
#       [repeats=3] [seconds measured=12] [warm-up=4] [loads="1.5 2 3"]
#   scripts/test-env.sh bench/run_codec_figures.sh memory [repeats=3] [seconds=12] [warm-up=4]
#   bench/run_codec_figures.sh clips     (only makes the clips)
#
# `memory`: resident memory per tile, the player beside mpv in turns, for the grainy 1080p
# clip and a plain one (no grain, 8 Mb/s) at 1, 4 and 8 tiles and the 720p bench clip at 4
# (PELORIN_MEMORY_POINTS="label:clip-kind:n ..." for others; kinds: grainy, plain, 720p).
set -uo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
repeats=${2:-3}
seconds=${3:-12}
warm_up=${4:-4}
loads=${5:-"1.5 2 3"}
one_stream="" # cores one stream of the clip being measured takes (ffmpeg -threads 1)
media=build/bench-media
mkdir -p "$media"
length=$((seconds + warm_up + 6))

figure() { awk -v k="$1" '$1 == k { print $2 }' <<<"$2"; }
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2); else print "?" }'; }

# The picture-code overlay of tests/support/picture_code.cpp, for a picture of W x H.
code_args() { # w h seconds
  local w=$1 h=$2 d=$3
  local code=$(((2 * 96 * h + 540) / 1080)) top=$(((192 * h + 540) / 1080))
  local band=$((((448 - 192) * h + 540) / 1080))
  printf '%s\n' -f lavfi -i "nullsrc=size=480x64:rate=30:duration=$d,format=gray,geq=lum='128+100*sin(2*PI*(8*X/W+N/24))'" \
    -f lavfi -i "nullsrc=size=16x2:rate=30:duration=$d,format=gray,geq=lum='if(eq(Y,0),255*mod(floor(N/pow(2,X)),2),255-255*mod(floor(N/pow(2,X)),2))'" \
    -filter_complex "[1:v]scale=$w:$band:flags=bicubic[band];[2:v]scale=$w:$code:flags=neighbor[code];[0:v][code]overlay=0:0[a];[a][band]overlay=0:$top,format=yuv420p[v]"
}

# make_clip name w h grain video-args...: the clip in $media (made once), its path on stdout.
make_clip() {
  local name=$1 w=$2 h=$3 grain=$4
  shift 4
  local path=$media/$name
  if [ ! -s "$path" ]; then
    local source="testsrc2=size=${w}x$h:rate=30:duration=$length"
    [ "$grain" = grain ] && source+=",noise=alls=10:allf=t"
    local args=()
    mapfile -t args < <(code_args "$w" "$h" "$length")
    echo "making $path ..." >&2
    ffmpeg -y -v error -f lavfi -i "$source" "${args[@]}" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$length" -map '[v]' -map 3:a \
      -c:a aac -b:a 96k "$@" -shortest "$path.part.${name##*.}" && mv "$path.part.${name##*.}" "$path" \
      || { echo "could not make $path" >&2; return 1; }
  fi
  echo "$path"
}

# One point: the player and mpv in turns, `repeats` times each, at N tiles of a clip.
point() { # label clip n
  local label=$1 clip=$2 n=$3 out limit=""
  local -A lost=() broken=() fps=() fpsmed=() cores=() dropped=()
  [ -n "$one_stream" ] && limit=$(awk -v n="$n" -v c="$one_stream" -v k="$(nproc)" \
    'BEGIN { l = 30 * k / (n * c); if (l > 30) l = 30; printf "%.2f", l }')
  share() { [ -n "$limit" ] && [ -n "$1" ] && awk -v f="$1" -v l="$limit" 'BEGIN { printf "%.2f", f / l }' || echo n/a; }
  for ((i = 1; i <= repeats; i++)); do
    for bench in bench_tiles bench_mpv_tiles; do
      out=$(build/bin/$bench "$n" "$seconds" "$warm_up" --no-floor --clip "$clip" 2>/dev/null)
      local dropped_pct
      dropped_pct=$(awk '$1 == "lost_dropped_late" { print $3 }' <<<"$out")
      lost[$bench]+=" $(figure frames_lost_pct "$out")"
      broken[$bench]+=" $(figure pictures_broken "$out")"
      fps[$bench]+=" $(figure tile_fps_min "$out")"
      fpsmed[$bench]+=" $(figure tile_fps_median "$out")"
      cores[$bench]+=" $(figure cpu_cores "$out")"
      dropped[$bench]+=" $dropped_pct"
      printf '  run %d %-16s %s N=%-2s lost %% %-6s broken %-4s fps_min %-6s median %-6s stall_max %-5s decoded_dropped %% %-5s drift %s..%s cores %s\n' "$i" \
        "$bench" "$label" "$n" "$(figure frames_lost_pct "$out")" \
        "$(figure pictures_broken "$out")" "$(figure tile_fps_min "$out")" \
        "$(figure tile_fps_median "$out")" "$(figure picture_stall_ms_max "$out")" \
        "${dropped_pct:-n/a}" "$(figure clock_drift_pct_min "$out")" \
        "$(figure clock_drift_pct_max "$out")" "$(figure cpu_cores "$out")" >&2
    done
  done
  for bench in bench_tiles bench_mpv_tiles; do
    local who=player
    [ "$bench" = bench_mpv_tiles ] && who=mpv
    local broken_median=n/a dropped_median=n/a # mpv's pictures are not read
    [ "$who" = player ] && broken_median=$(median <<<"${broken[$bench]:-}")
    [ "$who" = player ] && dropped_median=$(median <<<"${dropped[$bench]:-}")
    local fmin fmed
    fmin=$(median <<<"${fps[$bench]}")
    fmed=$(median <<<"${fpsmed[$bench]}")
    printf '%-14s %-6s tiles %-2s limit %-6s fps_min %-6s share %-5s fps_median %-6s share %-5s decoded_dropped_pct %-5s frames_lost_pct %-6s pictures_broken %-4s cpu_cores %s\n' \
      "$label" "$who" "$n" "${limit:-n/a}" "$fmin" "$(share "$fmin")" "$fmed" "$(share "$fmed")" \
      "$dropped_median" "$(median <<<"${lost[$bench]}")" "$broken_median" \
      "$(median <<<"${cores[$bench]}")"
  done
}

# The tile counts at which the floor of N streams needs each load in $loads times the cores.
overload_points() { # label clip
  local points
  points=$(build/bin/bench_tiles --overload-points 8 --clip "$2" 2>/dev/null)
  one_stream=$(figure floor_one_stream_cores "$points")
  echo "$1: one stream $one_stream core (ffmpeg -threads 1)" >&2
  for load in $loads; do
    local n
    n=$(awk -v l="$load" -v k="$(nproc)" -v c="$one_stream" 'BEGIN { n = l * k / c; printf "%d", (n == int(n)) ? n : int(n) + 1 }')
    point "$1-${load}x" "$2" "$n"
  done
  one_stream=""
}

h264_clip() {
  make_clip figures-h264-1080p30.mp4 1920 1080 grain -c:v libx264 -preset veryfast \
    -b:v 16M -maxrate 16M -bufsize 32M
}
vp9_clip() {
  make_clip figures-vp9-1080p30.mkv 1920 1080 grain -c:v libvpx-vp9 -deadline realtime \
    -cpu-used 8 -row-mt 1 -g 60 -b:v 8M -c:a libopus
}
plain1080_clip() { # what a camera or a download gives: no grain, a common rate
  make_clip figures-h264-1080p30-plain.mp4 1920 1080 none -c:v libx264 -preset veryfast \
    -b:v 8M -maxrate 8M -bufsize 16M
}
hevc_clip() {
  make_clip figures-hevc-1080p30.mp4 1920 1080 grain -c:v libx265 -preset ultrafast \
    -x265-params log-level=error -b:v 8M -tag:v hvc1
}
av1_clip() {
  make_clip figures-av1-1080p30.mkv 1920 1080 grain -c:v libsvtav1 -preset 12 -g 60 -b:v 6M \
    -c:a libopus
}
refresh_clip() { # no key frame after the first: cameras and live encoders
  make_clip figures-h264-refresh-1080p30.mp4 1920 1080 grain -c:v libx264 -preset veryfast \
    -b:v 16M -maxrate 16M -bufsize 32M -x264-params intra-refresh=1:keyint=60
}
hevc4k_clip() { # no grain and a modest rate: one stream decodes in real time on about one core
  make_clip figures-hevc-2160p30.mp4 3840 2160 none -c:v libx265 -preset ultrafast \
    -x265-params log-level=error -b:v 8M -tag:v hvc1
}
if [ "$what" = clips ]; then
  h264_clip && plain1080_clip && vp9_clip && hevc_clip && av1_clip && refresh_clip && hevc4k_clip
  exit
fi

# One memory point: the player and mpv in turns; medians of the peak per tile (the player:
# (peak - empty window) / N; mpv: each process's own peak) and the player's resident memory
# at the end of the window per tile, with the pictures lost and broken.
memory_point() { # label clip n
  local label=$1 clip=$2 n=$3 out
  local -A peak=() end=() lost=() broken=()
  for ((i = 1; i <= repeats; i++)); do
    for bench in bench_tiles bench_mpv_tiles; do
      local use_clip=()
      [ -n "$clip" ] && use_clip=(--clip "$clip") # else the bench's own 720p clip
      out=$(build/bin/$bench "$n" "$seconds" "$warm_up" --no-floor "${use_clip[@]}" 2>/dev/null)
      local p
      p=$(figure rss_peak_per_tile_mib "$out")
      [ -z "$p" ] && p=$(figure rss_peak_per_process_mib "$out")
      peak[$bench]+=" $p"
      end[$bench]+=" $(figure rss_end_per_tile_mib "$out")"
      lost[$bench]+=" $(figure frames_lost_pct "$out")"
      broken[$bench]+=" $(figure pictures_broken "$out")"
      printf '  run %d %-16s %s N=%-2s rss_peak/tile %-6s rss_end/tile %-6s lost %% %-6s broken %-4s cores %s\n' \
        "$i" "$bench" "$label" "$n" "$p" "$(figure rss_end_per_tile_mib "$out")" \
        "$(figure frames_lost_pct "$out")" "$(figure pictures_broken "$out")" \
        "$(figure cpu_cores "$out")" >&2
    done
  done
  for bench in bench_tiles bench_mpv_tiles; do
    local who=player
    [ "$bench" = bench_mpv_tiles ] && who=mpv
    printf '%-14s %-6s tiles %-2s rss_peak_per_tile_mib %-6s rss_end_per_tile_mib %-6s frames_lost_pct %-6s pictures_broken %s\n' \
      "$label" "$who" "$n" "$(median <<<"${peak[$bench]}")" "$(median <<<"${end[$bench]:-}")" \
      "$(median <<<"${lost[$bench]}")" "$(median <<<"${broken[$bench]}")"
  done
}
if [ "$what" = memory ]; then
  cmake --build build --target bench_tiles bench_mpv_tiles -- --quiet
  echo "machine: $(nproc) cores, load average before $(cut -d' ' -f1-3 /proc/loadavg)"
  points=${PELORIN_MEMORY_POINTS:-"grainy-1080p:grainy:1 grainy-1080p:grainy:4 grainy-1080p:grainy:8 plain-1080p:plain:1 plain-1080p:plain:4 plain-1080p:plain:8 720p:720p:4"}
  for p in $points; do
    IFS=: read -r label kind n <<<"$p"
    case $kind in
      grainy) clip=$(h264_clip) || continue ;;
      plain) clip=$(plain1080_clip) || continue ;;
      720p) clip= ;;
    esac
    memory_point "$label" "$clip" "$n"
  done
  echo "load average after $(cut -d' ' -f1-3 /proc/loadavg)"
  exit
fi

cmake --build build --target bench_tiles bench_mpv_tiles -- --quiet
echo "machine: $(nproc) cores, load average before $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$what" = all ] || [ "$what" = h264 ]; then
  clip=$(h264_clip) && overload_points h264-1080p "$clip"
fi
if [ "$what" = all ] || [ "$what" = hevc ]; then
  clip=$(hevc_clip) && overload_points hevc-1080p "$clip"
fi
if [ "$what" = all ] || [ "$what" = vp9 ]; then
  clip=$(vp9_clip) && overload_points vp9-1080p "$clip"
fi
if [ "$what" = all ] || [ "$what" = av1 ]; then
  clip=$(av1_clip) && overload_points av1-1080p "$clip"
fi
if [ "$what" = all ] || [ "$what" = refresh ]; then
  clip=$(refresh_clip) && overload_points h264-refresh "$clip"
fi
if [ "$what" = all ] || [ "$what" = hevc4k ]; then
  clip=$(hevc4k_clip) || exit 1
  for n in 1 2 3; do point "hevc-4k" "$clip" "$n"; done
fi
echo "load average after $(cut -d' ' -f1-3 /proc/loadavg)"
