#!/usr/bin/env bash
# Builds the Debian package build/release/vortane_<version>_<arch>.deb and
# prints its name. With "check", also runs lintian on it, checks its list of
# files, that the program is stripped and that the service names it where
# it is installed, unpacks it into a scratch root, renders the unpacked
# manual page and runs the unpacked program there on a copy of the packaged
# example station.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh package
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
cpack --preset deb >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
deb=build/release/vortane_${version}_$(dpkg --print-architecture).deb
echo "$deb"
[ "${1:-}" = check ] || exit 0

fail() {
  echo "package check: $*" >&2
  exit 1
}
examples=./usr/share/doc/vortane/examples
expected="./usr/bin/vortane
./usr/share/doc/vortane/changelog.gz
./usr/share/doc/vortane/copyright
./usr/share/man/man1/vortane.1.gz
$examples/demo-station/HALDREN.CFG
$examples/demo-station/VORTANE.MSG
$examples/demo-station/ZELTSALE.MSG
./usr/lib/systemd/system/vortane@.service
./usr/lib/systemd/system/vortane@.timer"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$files" = "$(sort <<<"$expected")" ] || fail "files are"$'\n'"$files"
dpkg-deb -c "$deb" | grep -q " $examples/demo-station/MSG/SALE/\$" ||
  fail "no message directory in the example station"

# Errors and warnings; the package is not an official one, so neither its
# version form nor its missing source package are counted.
findings=$(lintian --no-tag-display-limit "$deb" 2>&1 | grep -E '^[EW]: ' || true)
[ -z "$findings" ] || fail "lintian: $findings"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"
file "$scratch/root/usr/bin/vortane" | grep -q ', stripped' || fail "the program is not stripped"
grep -q '^ExecStart=/usr/bin/vortane ' "$scratch/root/usr/lib/systemd/system/vortane@.service" ||
  fail "the service does not name /usr/bin/vortane"
shown=$("$scratch/root/usr/bin/vortane" --version)
case $shown in "vortane $version "*) ;; *) fail "--version shows: $shown" ;; esac
warnings=$(zcat "$scratch/root/usr/share/man/man1/vortane.1.gz" | groff -ww -man -Tutf8 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page: $warnings"
cp -r "$scratch/root/$examples/demo-station" "$scratch/station"
"$scratch/root/usr/bin/vortane" -C "$scratch/station" >/dev/null || fail "the demo run failed"
[ -f "$scratch/station/MSG/DATA/DATA.003" ] && [ ! -e "$scratch/station/VORTANE.MSG" ] ||
  fail "the demo run filed nothing"
echo "package check: $deb ($shown) holds its files, unpacks and runs"
