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

# A test that fails is run once more, and the suite fails only when it fails again; its first
# output stays in the log above the second run. Every test that needed its second run is
# named at the end ("passed on a second run"): each is a fault to chase, not a pass.
log=build/ctest.log
failed_list=build/Testing/Temporary/LastTestsFailed.log
rm -f "$failed_list"
status=0
scripts/test-env.sh ctest --test-dir build --output-on-failure --no-tests=error "$@" 2>&1 \
  | tee "$log" || status=$?
second_run=""
if [ "$status" -ne 0 ]; then
  [ -s "$failed_list" ] || exit "$status" # the environment or ctest itself failed
  second_run=$(cut -d: -f2 "$failed_list" | tr '\n' ' ')
  echo "Failed, run once more: $second_run"
  scripts/test-env.sh ctest --test-dir build --output-on-failure --rerun-failed 2>&1 \
    | tee -a "$log"
fi
# Under CI=true nothing may skip: a test that skipped tested nothing (tests/support/
# requirement.h already fails there for a missing display, sound server or tool).
if [ "${CI:-}" = true ] && grep -q '(Skipped)' "$log"; then
  echo "Skipped under CI:" >&2
  grep '(Skipped)' "$log" >&2
  grep -h '^SKIP   :' build/Testing/Temporary/LastTest*.log >&2 || true
  exit 1
fi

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
[ -z "$second_run" ] || echo "passed on a second run: $second_run"
