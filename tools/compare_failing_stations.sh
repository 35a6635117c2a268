#!/usr/bin/env bash
# Runs two builds of the program in the same failing stations (copies of the
# demo station, each broken in one way) under a fixed clock, and compares
# what each run leaves: exit status, standard output and error, ERROR.LOG and
# every file of the station but the journal (only that it is there), whose
# lines name the run's hidden copies. Usage: tools/compare_failing_stations.sh OLD_PROGRAM NEW_PROGRAM
# Needs faketime. Prints one line a station and the count of differences;
# exit status 1 when a station differs.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [[ $# -ne 2 || ! -x $1 || ! -x $2 ]]; then
  echo "usage: $0 OLD_PROGRAM NEW_PROGRAM" >&2
  exit 64
fi
work=$(mktemp -d /tmp/vortane-failing-XXXXXX)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
demo=$top/examples/demo-station

run() { faketime -f '1994-03-14 12:05:00' "$bin" "$@" </dev/null; }
first() { run "$@" >/dev/null 2>&1; }
# A station: its name, the shell commands that break it, the arguments.
station() {
  local name=$1 setup=$2
  shift 2
  local out=$work/$side/$name
  mkdir -p "$out"
  cp -r "$demo" "$out/station"
  (cd "$out/station" && eval "$setup")
  (cd "$out/station" && run "$@" >"$out/stdout" 2>"$out/stderr"; echo $? >"$out/status")
  [[ -e $out/station/ERROR.LOG ]] && cp "$out/station/ERROR.LOG" "$out/ERROR.LOG"
  # The journal's lines name hidden copies of the run: only that it is there.
  (cd "$out/station" && find . \( -name '.vortane-journal-*' -printf '%y %p\n' \) -o \
    -printf '%y %s %p\n' | sort >"$out/listing" &&
    find . -type f ! -name '.vortane-journal-*' -exec md5sum {} + | sort -k2 >"$out/files")
}
stations() {
  local stray='printf "stray text\r\n" > c; cat VORTANE.MSG >> c; mv c VORTANE.MSG'
  station message-dir-missing 'rm -r MSG/DATA'
  station message-dir-a-file 'rm -r MSG/DATA; echo x > MSG/DATA'
  station message-file-read-only 'printf "old\r\n" > MSG/DATA/DATA.002; chmod 444 MSG/DATA/DATA.002'
  station message-file-a-directory 'mkdir MSG/DATA/DATA.001'
  station report-read-only 'printf "old\r\n" > VORTANE.OUT; chmod 444 VORTANE.OUT'
  station report-a-directory 'mkdir VORTANE.OUT'
  station capture-ends-mid-header 'head -c 40 VORTANE.MSG > c; mv c VORTANE.MSG'
  station capture-header-only 'printf "From    : QB1ABC QB1BBS\r\nTo      : ALL\r\n" > VORTANE.MSG'
  station capture-read-only 'chmod 444 VORTANE.MSG'
  station counter-a-directory 'mkdir LASTDATA'
  station counter-read-only 'printf " 5\r\n" > LASTDATA; chmod 444 LASTDATA'
  station counter-empty ': > LASTDATA'
  station counter-overflow 'printf " 1E39\r\n" > LASTDATA'
  station index-read-only 'printf ".000 < X,  y\r\n" > MSG/DATA/DATA0.IDX; chmod 444 MSG/DATA/DATA0.IDX'
  station index-a-directory 'mkdir MSG/DATA/DATA0.IDX'
  station reject-read-only "$stray"'; printf "old\r\n" > VORTANE.REJ; chmod 444 VORTANE.REJ'
  station reject-a-directory "$stray"'; mkdir VORTANE.REJ'
  station error-log-read-only 'mkdir LASTDATA; printf "old\r\n" > ERROR.LOG; chmod 444 ERROR.LOG'
  station setup-a-directory 'rm HALDREN.CFG; mkdir HALDREN.CFG'
  station setup-cut-short 'printf "qb1bbs\r\nx\r\nx\r\nx\r\nx\r\n\r\nDATA MSG\\DATA\\\r\n" > HALDREN.CFG'
  station setup-area-word-only 'printf "qb1bbs\r\nx\r\nx\r\nx\r\nx\r\n\r\nDATA\r\n500\r\n" > HALDREN.CFG'
  station journal-a-directory 'mkdir .vortane-journal-VORTANE.MSG'
  station bad-area-word 'true' '/AB*CD'
  station sale-counter-read-only 'printf " 7\r\n" > LASTSALE; chmod 444 LASTSALE' /SALE
  station sale-index-read-only 'printf ".000 < X,  y\r\n" > MSG/SALE/SALE0.IDX; chmod 444 MSG/SALE/SALE0.IDX' /SALE
  station resumed-index-read-only 'mkdir MSG/DATA/DATA.002; first; rmdir MSG/DATA/DATA.002; chmod 444 MSG/DATA/DATA0.IDX'
  station resumed-message-dir-gone 'mkdir MSG/DATA/DATA.002; first; rmdir MSG/DATA/DATA.002; rm -r MSG/DATA'
  station resumed-counter-a-directory 'mkdir MSG/DATA/DATA.002; first; rmdir MSG/DATA/DATA.002; rm LASTDATA; mkdir LASTDATA'
  station resumed-report-fails 'mkdir VORTANE.OUT; first; first'
  station clean-run 'true'
}
side=old bin=$(realpath "$1") stations
side=new bin=$(realpath "$2") stations

differ=0
for old in "$work"/old/*/; do
  name=$(basename "$old")
  new=$work/new/$name
  result=same
  for part in status stdout stderr ERROR.LOG listing files; do
    if [[ -e $old/$part || -e $new/$part ]] && ! cmp -s "$old/$part" "$new/$part"; then
      result="differs in $part"
    fi
  done
  [[ $result == same ]] || differ=$((differ + 1))
  printf '%-28s exit %-3s %s\n' "$name" "$(cat "$old/status")" "$result"
done
echo "$differ of $(ls "$work/old" | wc -l) stations differ"
[[ $differ -eq 0 ]]
