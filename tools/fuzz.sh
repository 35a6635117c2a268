#!/usr/bin/env bash
# Builds the fuzz preset (clang++ with libFuzzer) and runs every fuzz target
# for SECONDS each (default 60) on its corpus, build/fuzz/corpus/<target>,
# which grows from the seeds in fuzz/seeds/<target>/. Prints per target the
# executions, the time and the findings; inputs that failed are kept in
# build/fuzz/findings/<target>/. Exits 1 when any target found something.
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build/fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The targets' scratch stations live on a memory file system when there is one.
scratch_parent=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm
scratch=$(mktemp -d "$scratch_parent/vortane-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# A smaller quarantine keeps freed memory warm: every input makes a whole run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}

max_len_of() {
  case $1 in
    capture | index) echo 65536 ;;
    setup | journal) echo 8192 ;;
    *) echo 1024 ;;
  esac
}

# Capture files whose bodies hold a line of 40000 bytes and one just below
# the longest text: more than mutations reach from the small seeds, and each
# within the longest input of the target.
seed_long_lines() {
  local corpus=$1 name length
  for length in 32765 40000; do
    name=$corpus/long-line-$length
    [ -f "$name" ] && continue
    {
      printf 'From    : QB1ABC QB1BBS\r\nTo      : ALL\r\nDate    : 14 Mar 94\r\n'
      printf 'Msgid   : 1_QB1BBS\r\nSubject : long\r\nPath    : QB1BBS\r\n'
      head -c "$length" /dev/zero | tr '\0' 'x'
      printf '\r\nFrom    : QB1XYZ QB1BBS\r\nTo      : ALL\r\nDate    : 14 Mar 94\r\n'
      printf 'Msgid   : 2_QB1BBS\r\nSubject : after\r\nPath    : QB1BBS\r\n73\r\n'
    } >"$name"
  done
}

status=0
summary=""
for source in fuzz/*.cpp; do
  target=$(basename "$source" .cpp)
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  log=$build/logs/$target.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  [ "$target" = capture ] && seed_long_lines "$corpus"
  inputs=("$corpus" "fuzz/seeds/$target")
  [ -d "fuzz/regressions/$target" ] && inputs+=("fuzz/regressions/$target")
  options=(-max_total_time="$seconds" -max_len="$(max_len_of "$target")" -timeout=10
           -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/")
  [ -f "fuzz/dictionaries/$target.dict" ] && options+=(-dict="fuzz/dictionaries/$target.dict")

  echo "fuzz $target: $seconds s"
  started=$(date +%s)
  touch "$scratch/started"
  set +e
  TMPDIR=$scratch "$build/fuzz_$target" "${options[@]}" "${inputs[@]}" >"$log" 2>&1
  result=$?
  set -e
  took=$(($(date +%s) - started))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(find "$findings" -type f -newer "$scratch/started" | wc -l)
  line=$(printf '%-8s %10s executions %5s s %3s findings' "$target" "${runs:-?}" "$took" "$found")
  summary+="$line"$'\n'
  if [ "$result" -ne 0 ] || [ "$found" -ne 0 ]; then
    status=1
    echo "fuzz $target failed (exit $result); the end of $log:"
    tail -40 "$log"
  fi
done

echo
echo "fuzz results:"
printf '%s' "$summary"
exit $status
