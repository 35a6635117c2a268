#!/usr/bin/env bash
# Filing benchmark: a release build filing capture files of 1,000, 10,000 and
# 100,000 small messages (limit 999, so numbers wrap and index files are
# rewritten), and a 200 MB capture of a few huge messages against `wc -l`.
# Prints wall time, messages per second, system calls per message, flushes
# (fsync, fdatasync, syncfs) per run and per message and peak memory. Then
# vortane against the reference (bench/reference.c), in alternating runs on the
# disk (the work directory) and on a tmpfs (/dev/shm): wall time, user and
# system CPU per message, system calls and flushes per message, each round and
# the medians, and the ratios. Needs strace and GNU time (apt-get install -y
# strace time).
# Then captures of 20 and 200 MB (BENCH_LONG_MB) whose messages have five
# 40,000-byte lines each, so that the reject file takes the cut ends: time,
# time per MB and peak memory, which stay flat as the reject file grows.
# BENCH_SIZES, BENCH_HUGE_MB: the first part; BENCH_DISK_SIZES,
# BENCH_TMPFS_SIZES, BENCH_ROUNDS: the comparisons.
# When ../shared/bench/limit2.c is beside the project (the power-safe floor:
# the same files with the same power-cut guarantee), vortane against it with
# Vortane's batch rule (limit2 -b 64, "b64") and with replaced files recycled
# (limit2 -r -b 64, "r-b64"), on the disk and the tmpfs at BENCH_FLOOR_SIZES
# ("1 1000 10000": a one-message run, whose cost is the start, among them): each
# round's ratio and their median; without it those are skipped.
# BENCH_BEFORE=PROGRAM: also this build against an older vortane program (a
# copy of an earlier release build), in the same alternating rounds at the same
# sizes; ratio = this build / the older one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sizes=${BENCH_SIZES:-"1000 10000 100000"}
long_mb=${BENCH_LONG_MB:-"20 200"}
huge_mb=${BENCH_HUGE_MB:-200}
disk_sizes=${BENCH_DISK_SIZES:-10000}
tmpfs_sizes=${BENCH_TMPFS_SIZES:-"10000 100000"}
floor_sizes=${BENCH_FLOOR_SIZES:-"1 1000 10000"}
rounds=${BENCH_ROUNDS:-5}
before=${BENCH_BEFORE:-}
if [[ -n $before && ! -x $before ]]; then
  echo "BENCH_BEFORE: no program at $before" >&2
  exit 64
fi
work=$(mktemp -d /tmp/vortane-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

source "$top/bench/programs.sh"

seconds() { python3 -c 'import sys; print(f"{float(sys.argv[1]):.3f}")' "$1"; }

# Runs the program in a fresh copy of a station; sets wall, cpu, peak_kb.
timed_run() {
  local station=$1
  rm -rf "$work/run" && cp -r "$station" "$work/run"
  # The copy's dirty pages would otherwise be flushed by the run's own flush.
  sync
  local start end
  start=$(date +%s.%N)
  (cd "$work/run" && /usr/bin/time -f '%U %S %M' -o "$work/time.txt" "$binary" >/dev/null)
  end=$(date +%s.%N)
  wall=$(python3 -c "print($end - $start)")
  read -r user_s system_s peak_kb < <(tail -n 1 "$work/time.txt")
  cpu=$(python3 -c "print($user_s + $system_s)")
}

# Counts the system calls and flushes of a run in a fresh copy; sets calls
# and flushes.
counted_run() {
  local station=$1
  rm -rf "$work/run" && cp -r "$station" "$work/run"
  (cd "$work/run" && strace -f -c -o "$work/strace.txt" "$binary" >/dev/null)
  calls=$(awk '$NF == "total" { print $(NF-2) }' "$work/strace.txt")
  flushes=$(awk '$NF ~ /^(fsync|fdatasync|syncfs)$/ { n += $4 } END { print n + 0 }' "$work/strace.txt")
}

printf '%-9s %9s %11s %11s %11s %13s %7s %15s %9s\n' messages wall_s msgs_per_s us_per_msg \
  cpu_us_msg calls_per_msg flushes flushes_per_msg peak_MiB
for n in $sizes; do
  python3 "$top/bench/make_station.py" "$work/station-$n" messages "$n"
  timed_run "$work/station-$n"
  counted_run "$work/station-$n"
  python3 - "$n" "$wall" "$cpu" "$calls" "$flushes" "$peak_kb" <<'PY'
import sys
n, wall, cpu, calls, flushes, peak = (int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]),
                                      int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]))
print(f"{n:<9d} {wall:9.3f} {n / wall:11.0f} {wall / n * 1e6:11.1f} {cpu / n * 1e6:11.1f} "
      f"{calls / n:13.1f} {flushes:7d} {flushes / n:15.5f} {peak / 1024:9.1f}")
PY
  rm -rf "$work/station-$n"
done

echo
python3 "$top/bench/make_station.py" "$work/huge" huge "$huge_mb"
size=$(stat -c %s "$work/huge/VORTANE.MSG")
start=$(date +%s.%N); wc -l "$work/huge/VORTANE.MSG" >/dev/null; end=$(date +%s.%N)
wc_wall=$(python3 -c "print($end - $start)")
# Deleting a large file costs the file system a time of its own; it is
# measured on a copy and shown apart from the reading.
cp "$work/huge/VORTANE.MSG" "$work/huge-copy" && sync
start=$(date +%s.%N); rm "$work/huge-copy"; end=$(date +%s.%N)
rm_wall=$(python3 -c "print($end - $start)")
timed_run "$work/huge"
python3 - "$size" "$wall" "$wc_wall" "$rm_wall" "$peak_kb" <<'PY'
import sys
size, wall, wc, rm, peak = (int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]),
                            float(sys.argv[4]), int(sys.argv[5]))
print(f"huge capture {size / 1e6:.0f} MB: vortane {wall:.3f} s (of which deleting it about "
      f"{rm:.3f} s), wc -l {wc:.3f} s")
print(f"  ratio to wc -l: whole run {wall / wc:.2f}, reading and filing {(wall - rm) / wc:.2f}; "
      f"peak {peak / 1024:.1f} MiB")
PY

echo
printf '%-22s %9s %10s %9s\n' long_lines_capture wall_s ms_per_MB peak_MiB
for mb in $long_mb; do
  python3 "$top/bench/make_station.py" "$work/long-$mb" long "$mb"
  timed_run "$work/long-$mb"
  python3 - "$mb" "$wall" "$peak_kb" <<'PY'
import sys
mb, wall, peak = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
print(f"{str(mb) + ' MB':<22} {wall:9.3f} {wall / mb * 1000:10.2f} {peak / 1024:9.1f}")
PY
  rm -rf "$work/long-$mb"
done

echo
places=(--place disk "$work" "$disk_sizes")
if [[ $(df --output=fstype /dev/shm 2>/dev/null | tail -n 1) == tmpfs ]]; then
  places+=(--place tmpfs /dev/shm "$tmpfs_sizes")
else
  echo "no tmpfs at /dev/shm: the comparison runs on the disk only"
fi
python3 "$top/bench/compare_programs.py" "vortane=$binary" "reference=$reference" "${places[@]}" \
  --rounds "$rounds" --about "bench/reference.c: the same files with the fewest system calls"
if [[ -n $limit2 ]]; then
  echo
  floor_places=(--place disk "$work" "$floor_sizes")
  [[ ${#places[@]} -gt 4 ]] && floor_places+=(--place tmpfs /dev/shm "$floor_sizes")
  python3 "$top/bench/compare_programs.py" "vortane=$binary" "b64=$limit2 -b 64" \
    "r-b64=$limit2 -r -b 64" "${floor_places[@]}" --rounds "$rounds" \
    --about "the power-safe floor: b64 = limit2 -b 64, r-b64 = limit2 -r -b 64"
else
  echo
  echo "no ../shared/bench/limit2.c: the ratios to the power-safe floor are skipped"
fi
if [[ -n $before ]]; then
  echo
  python3 "$top/bench/compare_programs.py" "after=$binary" "before=$before" "${places[@]}" \
    --rounds "$rounds" --about "before: $before"
fi
