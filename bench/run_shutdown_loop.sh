#!/usr/bin/env bash
# The long shutdown loop: closes the player 50 times (or $1) while its players start, seek or
# fail, and checks each exit is code 0 within 2 s. The CI test runs the same loop 10 times.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target tst_shutdown_loop pelorin-test-harness -- --quiet
PELORIN_SHUTDOWN_STRICT=1 PELORIN_SHUTDOWN_ROUNDS="${1:-50}" scripts/test-env.sh build/bin/tst_shutdown_loop
