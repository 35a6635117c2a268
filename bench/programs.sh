# shellcheck shell=bash disable=SC2034,SC2154
# Sourced by the bench scripts: builds the release program and the reference
# (bench/reference.c) and sets $binary and $reference to them; $limit2 to the
# power-safe floor built from ../shared/bench/limit2.c beside the project when
# that file is there, or "".
cmake --preset release -S "$top" >/dev/null
cmake --build "$top/build/release" >/dev/null
binary="$top/build/release/vortane"
mkdir -p "$top/build/bench"
reference="$top/build/bench/reference"
cc -O2 -std=c11 -Wall -Wextra -Werror -o "$reference" "$top/bench/reference.c"
limit2=""
limit2_source="$top/../shared/bench/limit2.c"
if [[ -f $limit2_source ]]; then
  limit2="$top/build/bench/limit2"
  cc -O2 -std=gnu11 -o "$limit2" "$limit2_source"
fi
