#!/usr/bin/env bash
# Builds and runs all tests, as many at once as there are cores; the argument
# names the preset (default or sanitize). The sweeps take a sample of their
# calls unless VORTANE_SWEEP_ALL=1 is set, as CI does.
set -euo pipefail
preset=${1:-default}
cd "$(dirname "$0")/.."
tools/deps.sh test
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
