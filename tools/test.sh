#!/usr/bin/env bash
# Builds and runs all tests, as many at once as there are cores; the argument
# names the preset (default or sanitize). The sweeps take a sample of their
# calls unless VORTANE_SWEEP_ALL=1 is set, as CI does. Scratch stations go
# under /dev/shm when it is there and TMPDIR is not set.
set -euo pipefail
preset=${1:-default}
cd "$(dirname "$0")/.."
tools/deps.sh test
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
# The tests make and remove many small stations; on a memory file system they
# wait on no disk. TMPDIR set by the caller wins.
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi
ctest --preset "$preset" -j "$(nproc)"
