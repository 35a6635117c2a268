#!/usr/bin/env bash
# Builds the program and runs it on a copy of the demo station.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh" build
cmake --preset release -S "$top" >/dev/null
cmake --build "$top/build/release" >/dev/null
run="$top/build/demo-station"
rm -rf "$run"
cp -r "$top/examples/demo-station" "$run"
cd "$run"
echo "== demo station: $run"
echo "== vortane (area DATA, capture file VORTANE.MSG)"
"$top/build/release/vortane" && echo "exit status $?"
echo "== vortane /SALE (capture file ZELTSALE.MSG)"
"$top/build/release/vortane" /SALE && echo "exit status $?"
echo "== files now in the station"
find . -type f ! -name '.keep' | sort
for file in MSG/DATA/DATA.001 MSG/DATA/DATA0.IDX VORTANE.OUT ZELTSALE.OUT; do
  echo "== $file"
  tr -d '\r' < "$file"
done
