#!/usr/bin/env bash
# Builds the suite with AddressSanitizer + UndefinedBehaviorSanitizer and runs the unit and
# engine tests; then builds the frame hand-off between libVLC's threads and the UI thread
# with ThreadSanitizer and runs those tests. Called by ./test.sh; runs inside test-env.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
supp="$PWD/scripts/sanitizers"

# Leak checking is off: Qt, fontconfig and libVLC keep process-lifetime allocations on
# purpose (plugin caches, font tables) and report them at exit, which would drown ours.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
scripts/setup.sh --build-dir=build-asan -DPELORIN_SANITIZE=address
ctest --test-dir build-asan --output-on-failure --no-tests=error -L 'unit|engine' \
  -E "${PELORIN_ASAN_EXCLUDE:-^$}"

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
scripts/setup.sh --build-dir=build-tsan -DPELORIN_SANITIZE=thread
ctest --test-dir build-tsan --output-on-failure --no-tests=error -L threads
