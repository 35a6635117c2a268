#!/usr/bin/env bash
# Instructions and system calls per message of a release build filing a
# station of small messages (bench/make_station.py DIR messages N, 3,000 by
# default): callgrind's count of the whole run and strace's count of its
# calls, each divided by the messages. Needs valgrind and strace.
# instructions.sh [MESSAGES] [PROGRAM]: PROGRAM defaults to this release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
messages=${1:-3000}
program=${2:-}
if [[ -z $program ]]; then
  cmake --preset release -S "$top" >/dev/null
  cmake --build "$top/build/release" >/dev/null
  program="$top/build/release/vortane"
fi
work=$(mktemp -d /tmp/vortane-instructions-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$top/bench/make_station.py" "$work/station" messages "$messages"
cp -r "$work/station" "$work/run"
(cd "$work/run" && valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
  "$program" >/dev/null 2>"$work/valgrind.txt")
instructions=$(awk '/^(summary|totals):/ { print $2; exit }' "$work/callgrind.out")
rm -rf "$work/run" && cp -r "$work/station" "$work/run"
(cd "$work/run" && strace -f -c -o "$work/strace.txt" "$program" >/dev/null)
calls=$(awk '$NF == "total" { print $(NF-2) }' "$work/strace.txt")
python3 - "$messages" "$instructions" "$calls" <<'PY'
import sys
n, instructions, calls = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
print(f"{n} messages: {instructions / n:.0f} instructions and {calls / n:.2f} system calls per message")
PY
