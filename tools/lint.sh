#!/usr/bin/env bash
# Checks the formatting of every C++ file and runs the checks of .clang-tidy
# over every source the default preset compiles (the fuzz harness too, which
# the replay test builds), its headers included.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"

# Files are split by concept; one past 600 lines is worth a second look, so
# it is named, but it fails nothing.
longest=600
oversized=$(git ls-files 'src/*' | xargs wc -l | awk -v longest="$longest" '$2 != "total" && $1 > longest')
if [ -n "$oversized" ]; then
  echo "lint: files of src/ over $longest lines (does each still hold one concept?):" >&2
  echo "$oversized" >&2
fi

# The compile database of the default preset; configuring is enough.
cmake --preset default >/dev/null
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
# The database holds GCC's flags; clang does not know all of them.
run-clang-tidy -quiet -j "$(nproc)" -p build/default -extra-arg=-Wno-unknown-warning-option \
  "$PWD/(src|tests|fuzz)/" >"$report" 2>&1 || status=$?
# Without colours and the per-file counts of suppressed warnings.
sed -E 's/\x1b\[[0-9;]*m//g' "$report" |
  grep -v -E '^([0-9]+ warnings? generated\.|Suppressed [0-9]+ warnings|Use -header-filter=|clang-tidy-14 )' ||
  true
if [ "$status" -ne 0 ]; then
  echo "clang-tidy found problems" >&2
fi
exit "$status"
