#!/usr/bin/env bash
# Builds the suite with AddressSanitizer + UndefinedBehaviorSanitizer and runs the unit and
# engine tests and the logout test; then builds the frame hand-off between libVLC's threads
# and the UI thread with ThreadSanitizer and runs those tests (label threads). Called by
# ./test.sh; runs inside test-env.sh. Only the targets each run needs are built (build-asan, build-tsan).
# `sanitize.sh build` only builds both, `sanitize.sh run` only runs them (after a build);
# with no argument it does both.
set -euo pipefail
phase="${1:-all}"
cd "$(dirname "$0")/.."
supp="$PWD/scripts/sanitizers"

targets_of() { # the test executables of the given sources, as --target options
  for source in "$@"; do
    [ -e "$source" ] && echo "--target=$(basename "$source" .cpp)"
  done
  return 0
}

if [ "$phase" != run ]; then
  # shellcheck disable=SC2046
  scripts/setup.sh --build-dir=build-asan -DPELORIN_SANITIZE=address --target=pelorin-engine \
    $(targets_of tests/unit/tst_*.cpp tests/engine/tst_*.cpp tests/window/tst_logout.cpp)
  # shellcheck disable=SC2046
  scripts/setup.sh --build-dir=build-tsan -DPELORIN_SANITIZE=thread --target=pelorin-engine \
    $(targets_of tests/*/tst_*_threads.cpp)
fi
[ "$phase" = build ] && exit 0

# Sanitized code runs several times slower: the UI-thread gap the tests allow grows with it.
export PELORIN_UI_GAP_LIMIT_MS=2000

# Leak checking is off: Qt, fontconfig and libVLC keep process-lifetime allocations on
# purpose (plugin caches, font tables) and report them at exit, which would drown ours.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
# The many-tiles, seek-storm, overload, mixed-sound (tst_sound: up to 120 tiles) and lockstep
# (16 tiles held to one picture) load tests are left out: hundreds of sanitized players, a
# machine overloaded on purpose, or pictures timed to the frame do not fit sanitized code and
# CI's time; the hostile files, the grid, the frame path and the sound cases through libVLC's
# own output (tst_sound_libvlc) are all in.
ctest --test-dir build-asan --output-on-failure --no-tests=error -L 'unit|engine' \
  -E "${PELORIN_ASAN_EXCLUDE:-tst_many_tiles|tst_seek_storm|tst_overload|tst_sound$|tst_lockstep}"
# The logout (SIGTERM while the display, the window manager and the sound server go away)
# with the sanitized player: fewer rounds than the plain run's 20, as a sanitized player
# starts several times slower; it brings its own X server and sound server.
PELORIN_LOGOUT_ROUNDS="${PELORIN_ASAN_LOGOUT_ROUNDS:-5}" \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -R '^tst_logout$'
unset ASAN_OPTIONS UBSAN_OPTIONS

# die_after_fork=0: a test makes its clip with ffmpeg through QProcess (fork + exec) while
# Qt's own threads exist; the child only execs ffmpeg, which TSan does not watch.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$supp/tsan.supp"
ctest --test-dir build-tsan --output-on-failure --no-tests=error -L threads
