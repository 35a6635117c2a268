#!/usr/bin/env bash
# Checks that bench/reference.c makes the same files, byte for byte, as vortane
# on the benchmark's stations: a fresh station of 1,000 and of 2,500 messages
# (numbers wrap at 999, index files are rewritten), then a second capture of
# 1,000 messages filed on top of each. Compares the counter file, every message
# and index file and the report (its date and time line only for its form), and
# that both deleted the capture file. Run it away from midnight: the filing date
# stands in every message file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/programs.sh"
work=$(mktemp -d /tmp/vortane-check-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Files the capture of $2 messages in $1/vortane and $1/reference.
file_both() {
  local dir=$1 count=$2
  python3 "$top/bench/make_station.py" "$dir/capture" messages "$count"
  for side in vortane reference; do
    mkdir -p "$dir/$side"
    cp -r "$dir/capture/." "$dir/$side/"
  done
  rm -rf "$dir/capture"
  (cd "$dir/vortane" && "$binary" >/dev/null)
  (cd "$dir/reference" && "$reference" >/dev/null)
}

# Compares the two sides; prints what differs and returns 1 if anything does.
compare() {
  local dir=$1 label=$2 same=0
  if ! diff -r -x '.*' -x VORTANE.OUT "$dir/vortane" "$dir/reference"; then same=1; fi
  for side in vortane reference; do
    if [[ -e $dir/$side/VORTANE.MSG ]]; then
      echo "$label: $side left the capture file"
      same=1
    fi
  done
  if ! diff <(sed 3d "$dir/vortane/VORTANE.OUT") <(sed 3d "$dir/reference/VORTANE.OUT"); then
    same=1
  fi
  local form=$'^ZELTDATA [0-9]{2}-[0-9]{2}-[0-9]{4} /[0-9]{2}:[0-9]{2}:[0-9]{2}\r$'
  for side in vortane reference; do
    if ! sed -n 3p "$dir/$side/VORTANE.OUT" | grep -Eq "$form"; then
      echo "$label: $side's report line 3 is not of the date and time form"
      same=1
    fi
  done
  local files
  files=$(find "$dir/vortane" -type f | wc -l)
  if ((same == 0)); then
    echo "$label: same ($files files)"
  else
    echo "$label: DIFFERENT"
  fi
  return $same
}

status=0
for n in 1000 2500; do
  file_both "$work/$n" "$n"
  compare "$work/$n" "$n messages" || status=1
  file_both "$work/$n" 1000
  compare "$work/$n" "$n messages, then 1000 more" || status=1
done
exit $status
