#!/usr/bin/env bash
# Installs what Pelorin Player needs to build (and, with --test, to test), fetches the
# Nunito faces, then configures and builds into build/ (or --build-dir=DIR; --target=T,
# repeatable, builds only those targets). Idempotent and quiet when everything is there.
set -euo pipefail
cd "$(dirname "$0")/.."

want_test=0
build_dir=build
cmake_extra=()
targets=()
for arg in "$@"; do
  case "$arg" in
    --test) want_test=1 ;;
    --build-dir=*) build_dir="${arg#*=}" ;;
    --target=*) targets+=(--target "${arg#*=}") ;; # builds only these (repeatable)
    -D*) cmake_extra+=("$arg") ;;
  esac
done

build_packages=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-svg-dev
  libqt6svg6 libgl-dev libvlc-dev vlc-plugin-base vlc-plugin-video-output
  libswscale-dev libavutil-dev libavcodec-dev libswresample-dev libpulse-dev libvlccore-dev
  libavformat-dev libfftw3-dev fonts-dejavu-core)
test_packages=(ffmpeg xvfb xauth openbox xdotool wmctrl x11-utils imagemagick pulseaudio
  pulseaudio-utils clang-format weston qt6-wayland)
# Desktop files, the package and the Windows sources' cross check.
test_packages+=(desktop-file-utils appstream lintian file g++-mingw-w64-x86-64-posix)

packages=("${build_packages[@]}")
[ "$want_test" = 1 ] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm only fetches the font; a machine with its own Node.js keeps it.
command -v npm >/dev/null || missing+=(npm)
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Nunito faces come from the npm registry; without them the system sans is used.
fonts=.deps/fonts
if ! ls "$fonts"/Nunito-Regular.ttf >/dev/null 2>&1; then
  tmp=$(mktemp -d)
  if (cd "$tmp" && timeout 120 npm pack --silent @expo-google-fonts/nunito >/dev/null 2>&1); then
    mkdir -p "$fonts"
    tar -xzf "$tmp"/*.tgz -C "$tmp"
    for face in 400Regular 400Regular_Italic 600SemiBold 700Bold; do
      cp "$tmp/package/$face/Nunito_$face.ttf" "$fonts/Nunito-${face#???}.ttf"
    done
    cp "$tmp/package/LICENSE_FONT" "$fonts/OFL.txt" 2>/dev/null || true
  else
    echo "Note: the Nunito font could not be fetched; the system sans font is used." >&2
  fi
  rm -rf "$tmp"
fi

if [ ! -f "$build_dir/build.ninja" ] || [ "${#cmake_extra[@]}" -gt 0 ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_extra[@]}" >/dev/null
fi
cmake --build "$build_dir" "${targets[@]}" -- --quiet 2>&1 | grep -v '^ninja: no work to do' || true
test "${PIPESTATUS[0]}" -eq 0
