#!/usr/bin/env bash
# Makes sure that what a job needs is installed:
#   build    the program
#   package  build, the Debian package tools, groff and lintian for the package check
#   test     build, GoogleTest and the tools the tests drive (systemd-analyze and
#            setpriv too)
#   ci       all of them, clang with libFuzzer's runtime and the lint tools
# Installs what is missing with apt-get when it may (root, or sudo without a
# password); otherwise stops with one line naming the packages.
set -euo pipefail
job=${1:-test}

# The presets are of version 6, which CMake reads from 3.25 on.
cmake_needed=3.25

need=()
want() { # command package
  command -v "$1" >/dev/null 2>&1 || need+=("$2")
}
cmake_new_enough() {
  local found
  found=$(cmake --version 2>/dev/null | sed -n '1s/^cmake version \([0-9.]*\).*/\1/p')
  [ -n "$found" ] && [ "$(printf '%s\n%s\n' "$cmake_needed" "$found" | sort -V | head -1)" = "$cmake_needed" ]
}
cmake_note() {
  case " ${need[*]} " in *" cmake "*) echo " (CMake $cmake_needed or later)" ;; esac
}
missing() {
  need=()
  cmake_new_enough || need+=(cmake)
  want ninja ninja-build
  want g++ g++
  case $job in build) return ;; esac
  case $job in package | ci)
    # CPack finds the package's library dependencies with these two.
    want dpkg-shlibdeps dpkg-dev
    want file file
    want groff groff-base
    want lintian lintian
    ;;
  esac
  case $job in package) return ;; esac
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  want tmux tmux
  want faketime faketime
  want strace strace
  want systemd-analyze systemd
  # The tests that act as a second user take its ids with setpriv.
  want setpriv util-linux
  case $job in test) return ;; esac
  want clang++ clang
  compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null ||
    need+=(libclang-rt-14-dev)
  want clang-format clang-format
  want run-clang-tidy clang-tidy
}

case $job in
  build | package | test | ci) ;;
  *)
    echo "usage: tools/deps.sh [build|package|test|ci]" >&2
    exit 64
    ;;
esac

missing
[ ${#need[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo -n env DEBIAN_FRONTEND=noninteractive)
  else
    as_root=(none)
  fi
fi
if [ "${as_root[0]:-}" = none ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "tools/deps.sh: please install: apt-get install ${need[*]}$(cmake_note)" >&2
  exit 1
fi

echo "tools/deps.sh: installing ${need[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# apt-get's progress is shown only when it fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${as_root[@]}" apt-get update -qq &&
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"; } </dev/null >"$log" 2>&1; then
  cat "$log" >&2
  echo "tools/deps.sh: apt-get could not install: ${need[*]}" >&2
  exit 1
fi

missing
if [ ${#need[@]} -ne 0 ]; then
  echo "tools/deps.sh: still missing after apt-get install: ${need[*]}$(cmake_note)" >&2
  exit 1
fi
