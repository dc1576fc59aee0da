#!/usr/bin/env bash
# Sets up, builds and runs every test (and the format check) in a private Xvfb + openbox
# + PulseAudio environment. Extra arguments go to ctest (e.g. -L unit).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh --test
cmake --build build --target format-check -- --quiet
scripts/test-env.sh ctest --test-dir build --output-on-failure --no-tests=error "$@"
