#!/usr/bin/env bash
# Builds and runs all tests; the argument names the preset (default or sanitize).
set -euo pipefail
preset=${1:-default}
cd "$(dirname "$0")/.."
tools/deps.sh test
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
