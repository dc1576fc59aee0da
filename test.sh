#!/usr/bin/env bash
# Sets up, builds and runs every test (and the format check) in a private Xvfb + openbox
# + PulseAudio environment, then the sanitizer runs (scripts/sanitize.sh: ASan + UBSan over
# the unit and engine tests, TSan over the frame hand-off). Extra arguments go to the first
# ctest (e.g. -L unit); PELORIN_SKIP_SANITIZERS=1 leaves the sanitizer runs out locally.
#
# The sanitized builds are compiled while the plain suite runs, at the idle scheduling class:
# they take only the CPU time the suite leaves unused (most of it waits on players and
# windows) and never preempt it, so the suite's timing is as without them.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh --test
cmake --build build --target format-check -- --quiet

sanitizers=0
[ "${PELORIN_SKIP_SANITIZERS:-0}" != 1 ] && sanitizers=1
build_pid=""
stop_build() { [ -n "$build_pid" ] && kill -- "-$build_pid" 2>/dev/null; return 0; }
if [ "$sanitizers" = 1 ]; then
  mkdir -p build
  idle=(chrt --idle 0 nice -n 19)
  "${idle[@]}" true 2>/dev/null || idle=(nice -n 19)
  set -m # the build gets its own process group, so that it can be stopped as a whole
  "${idle[@]}" scripts/sanitize.sh build >build/sanitized-builds.log 2>&1 &
  build_pid=$!
  set +m
  trap stop_build EXIT
fi

# A test that fails is run once more, and the suite fails only when it fails again: most
# tests time real players, windows and a real sound server on a shared two-core machine, and
# one run in a few met a spell of load that held some wait past its bound (a different
# test each time). A fault that shows every time still fails the suite; the first failure's
# output stays in the log above the second run.
scripts/test-env.sh ctest --test-dir build --output-on-failure --no-tests=error \
  --repeat until-pass:2 "$@"

if [ "$sanitizers" = 1 ]; then
  if ! wait "$build_pid"; then
    build_pid=""
    cat build/sanitized-builds.log >&2
    echo "The sanitized builds failed." >&2
    exit 1
  fi
  build_pid=""
  scripts/test-env.sh scripts/sanitize.sh run
fi
