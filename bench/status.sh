#!/usr/bin/env bash
# Times vantora-status on a year of files against a floor that only lists the directory: the
# static C program of the run with nothing to do (bench/static_floor.c), which opens, locks and
# lists it once. Beside it, find(1) listing the directory with every entry's modification time
# shows what the one stat call per station file costs on its own. Each figure is the median of REPS runs (default 15); the swing is (highest -
# lowest) / median of vantora-status's runs, and its peak resident memory is the highest of them.
#
#   bash bench/status.sh BUILD_DIR [REPS]
#
# The directory: 100,000 handled .txt files of CTO, one waiting file and a full store of 1,000
# readings (YOW). The table reads the waiting file and the store; the page (--html, the newest 200
# observations) also reads the first line of every handled file. A second directory holds 1,000
# stations whose names need escaping in every report (control bytes, bytes that are not UTF-8,
# quotes and backslashes, 229 bytes a code), each with two waiting files (one stale), a handled
# file, a store and a pending file: its rows show each report's memory at the bound of stations.
set -euo pipefail

build="$(cd "${1:?usage: status.sh BUILD_DIR [REPS]}" && pwd)"
reps="${2:-15}"
status_program="$build/app/vantora-status"
static_floor="$build/bench/vantora_static_floor"
tool="$build/bench/vantora_backlog"
for program in "$status_program" "$static_floor" "$tool"; do
  [ -x "$program" ] || {
    echo "status.sh: $program is missing; build it first" >&2
    exit 1
  }
done
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
dir="$scratch/year"
mkdir "$dir"
"$tool" files "$dir" CTO 100000 0 5 txt
"$tool" files "$dir" CTO 1 500000 60 tx
"$tool" store "$dir" YOW 1000 $((500000 - 999 * 60)) 60
names="$scratch/names"
mkdir "$names"
escaped="$(printf '\001\377"\\%.0s' {1..56})"
line='2019-07-14 10:00,"Sunny",236,1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm'
for ((i = 0; i < 1000; i++)); do
  code="$(printf %04d "$i")$escaped"
  printf '%s\n' "$line" >"$names/$code-Observations1.tx"
  touch -d '3 hours ago' "$names/$code-Observations1.tx"
  printf '%s\n' "$line" >"$names/$code-Observations2.tx"
  printf '%s\n' "$line" >"$names/$code-Observations3.txt"
  printf '1\n%s\n' "$line" >"$names/Vantora-$code.ini"
  printf '"",nil,nil,nil,nil,nil,15,nil,nil,nil,nil,nil,nil,2,nil,mm\n' >"$names/$code-kelpending.txt"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
swing() { sort -g | awk '{ v[NR] = $1 } END { m = v[int((NR + 1) / 2)]; print (v[NR] - v[1]) / m }'; }

# One row: NAME and vantora-status's arguments in $dir ($files files), against the floor; the
# status exits with $expected_status.
expected_status=1 # silent: the observations are dated in the past
files=100001
row() { # NAME ARGS...
  local name="$1"
  shift
  : >"$scratch/status" && : >"$scratch/floor" && : >"$scratch/stat" && : >"$scratch/rss"
  local rep seconds kib code
  for ((rep = 0; rep < reps; rep++)); do
    "$tool" measure "$dir" "$status_program" "$@" >"$scratch/measured" 2>"$scratch/problems"
    read -r seconds kib code <"$scratch/measured"
    [ "$code" -eq "$expected_status" ] || {
      echo "status.sh: vantora-status $* exited with $code" >&2
      tail -n 3 "$scratch/problems" >&2
      exit 1
    }
    echo "$seconds" >>"$scratch/status"
    echo "$kib" >>"$scratch/rss"
    "$tool" measure "$dir" "$static_floor" CTO >"$scratch/measured"
    read -r seconds kib code <"$scratch/measured"
    echo "$seconds" >>"$scratch/floor"
    "$tool" measure "$dir" "$find" . -maxdepth 1 -printf '%T@\n' >"$scratch/measured"
    read -r seconds kib code <"$scratch/measured"
    echo "$seconds" >>"$scratch/stat"
  done
  awk -v name="$name" -v runs="$reps" -v v="$(median <"$scratch/status")" \
    -v f="$(median <"$scratch/floor")" -v st="$(median <"$scratch/stat")" \
    -v sw="$(swing <"$scratch/status")" -v files="$files" -v rss="$(sort -n "$scratch/rss" | tail -n 1)" 'BEGIN {
      printf "%-6s %7d %4d %10.2f %10.2f %8.2f %10.2f %8.2f %6.0f%% %6.1f MB\n", name, files,
        runs, v * 1000, f * 1000, v / f, st * 1000, v / st, sw * 100, rss / 1024
    }'
}
find="$(command -v find)"

echo "Directory under $(dirname "$scratch") ($(df -T "$scratch" | awk 'NR == 2 { print $2 }'))"
printf '%-6s %7s %4s %10s %10s %8s %10s %8s %7s %9s\n' run files runs status list "/list" \
  "list+stat" "/stat" swing "peak RSS"
printf '%-6s %7s %4s %10s %10s %8s %10s\n' "" "" "" "ms" "floor ms" "" "find ms"
row "table" CTO YOW
row "json" --json
row "page" --html "$scratch/status.html" --donor YOW CTO YOW
dir="$names"
files=5000
expected_status=1 # the stale files, and silent
row "n-text"
row "n-json" --json
row "n-prom" --prometheus "$scratch/status.prom"
row "n-page" --html "$scratch/status.html"
