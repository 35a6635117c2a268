# shellcheck shell=bash disable=SC2034,SC2154
# Sourced by the bench scripts: builds the release program and the reference
# (bench/reference.c) and sets $binary and $reference to them.
cmake --preset release -S "$top" >/dev/null
cmake --build "$top/build/release" >/dev/null
binary="$top/build/release/vortane"
mkdir -p "$top/build/bench"
reference="$top/build/bench/reference"
cc -O2 -std=c11 -Wall -Wextra -Werror -o "$reference" "$top/bench/reference.c"
