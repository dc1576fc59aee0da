#!/usr/bin/env bash
# Runs a command inside a private test environment: an Xvfb display with openbox, and a
# PulseAudio daemon with two null sinks (deviceA, the default, and deviceB). Everything
# started here is stopped again when the command ends. When the X server, the window manager
# or the sound server does not come up, it fails with that program's log and runs nothing:
# a suite run without them would skip or half-test what needs them.
set -uo pipefail

runtime=$(mktemp -d /tmp/pelorin-test-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  [ -n "${PULSE_RUNTIME_PATH:-}" ] && pulseaudio --kill >/dev/null 2>&1
  wait 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT INT TERM

failed_to_start() { # NAME LOG
  echo "test-env: $1 did not start; its log:" >&2
  cat "$2" >&2
  exit 1
}

# Xvfb picks a free display itself, so parallel runs never share one.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1920x1080x24 -nolisten tcp >"$runtime/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 display <&"$displayfd" || failed_to_start Xvfb "$runtime/xvfb.log"
export DISPLAY=":$display"
for _ in $(seq 300); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || failed_to_start Xvfb "$runtime/xvfb.log"
# The window manager, started again if it does not take the screen: on a busy machine one
# start in a CI run found no display yet and ended, and the window tests then ran without one.
wm_running() { [[ "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" == *"window id"* ]]; }
for _ in 1 2 3; do
  openbox >>"$runtime/openbox.log" 2>&1 &
  wm=$!
  pids+=("$wm")
  for _ in $(seq 100); do
    wm_running && break 2
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.1
  done
  kill "$wm" 2>/dev/null
  sleep 1
done
wm_running || failed_to_start openbox "$runtime/openbox.log"

export XDG_RUNTIME_DIR="$runtime"
export PULSE_RUNTIME_PATH="$runtime/pulse"
mkdir -p "$PULSE_RUNTIME_PATH"
touch "$runtime/pulse.log"
pulseaudio -n --daemonize --exit-idle-time=-1 --log-target=file:"$runtime/pulse.log" \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=deviceA" \
  --load="module-null-sink sink_name=deviceB" >>"$runtime/pulse.log" 2>&1
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink deviceA >/dev/null 2>&1 || failed_to_start PulseAudio "$runtime/pulse.log"

"$@"
