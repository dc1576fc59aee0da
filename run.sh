#!/usr/bin/env bash
# Sets up, builds and starts Pelorin Player.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
exec build/bin/pelorin-player
