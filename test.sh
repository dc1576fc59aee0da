#!/usr/bin/env bash
# Sets up, builds and runs every test (and the format check) in a private Xvfb + openbox
# + PulseAudio environment, then the sanitizer runs (scripts/sanitize.sh: ASan + UBSan over
# the unit and engine tests, TSan over the frame hand-off). Extra arguments go to the first
# ctest (e.g. -L unit); PELORIN_SKIP_SANITIZERS=1 leaves the sanitizer runs out locally.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh --test
cmake --build build --target format-check -- --quiet
scripts/test-env.sh ctest --test-dir build --output-on-failure --no-tests=error "$@"
if [ "${PELORIN_SKIP_SANITIZERS:-0}" != 1 ]; then
  scripts/test-env.sh scripts/sanitize.sh
fi
