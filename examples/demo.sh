#!/usr/bin/env bash
# A first look at Vantora: the sample stations of examples/data in a fresh directory, a capture of
# the donor YOW, then a process run of CTO; each CTO line before and after, changed fields marked.
#
#   bash examples/demo.sh             builds build-demo/app/Vantora (the program alone) and
#                                     vantora-status, runs them
#   VANTORA=/usr/bin/Vantora bash examples/demo.sh   runs an installed program instead
#
# The full trace and the files stay in a temporary directory that the demo names at the end.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/vantora-demo.XXXXXX")"

vantora="${VANTORA:-}"
if [ -z "$vantora" ]; then
  build="$root/build-demo"
  vantora="$build/app/Vantora"
  echo "Building the program alone (no tests) in build-demo: a minute the first time."
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTORA_BUILD_TESTS=OFF &&
    cmake --build "$build" --target Vantora vantora-status --parallel; } >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    echo "demo: building Vantora failed (see above)" >&2
    exit 1
  fi
fi

station="$work/station"
mkdir "$station"
cp "$root"/examples/data/* "$station"/
cd "$station"
trace="$work/trace.txt"
: >"$trace"
demo_failed=0

# Runs Vantora, adds its trace to the trace file and prints one line about the run.
run() {
  local status=0 shown="" word
  for word in "$@"; do
    [[ $word =~ ^[A-Za-z0-9_-]+$ ]] && shown+=" $word" || shown+=" '$word'"
  done
  "$vantora" "$@" >"$work/last" 2>&1 || status=$?
  { echo "\$ Vantora$shown" && cat "$work/last" && echo; } >>"$trace"
  printf '$ Vantora%-30s exit status %d, %d trace lines\n' "$shown" "$status" \
    "$(wc -l <"$work/last")"
  [ "$status" -eq 0 ] || demo_failed=1
}

# A line without its date, and below it a mark under each field that differs from the line
# before. The sample conditions hold no commas, so a comma ends every field.
show_change() { # BEFORE AFTER
  local before="${1#2019-07-14 }" after="${2#2019-07-14 }"
  printf '  %s\n' "$before" "$after"
  awk -v before="$before" -v after="$after" 'BEGIN {
    split(before, b, ","); m = split(after, a, ",")
    line = ""
    for (i = 1; i <= m; i++) {
      mark = (a[i] == b[i]) ? " " : "^"
      for (j = 1; j <= length(a[i]) || j == 1; j++) line = line mark
      if (i < m) line = line " "
    }
    sub(/ +$/, "", line)
    print "  " line
  }'
}

echo "Donor YOW reports hourly but not at 11:00. CTO has no barometer, lost its"
echo "temperature at 10:00 and its humidity at 11:00; its observer left a manual"
echo "reading for the next observation: visibility 15, precipitation 2."
declare -A before
for f in CTO-Observations*.tx; do before[$f]="$(head -n 1 "$f")"; done
echo
run -g YOW
echo "  Vantora-YOW.ini holds $(head -n 1 Vantora-YOW.ini) readings, newest first:" \
  "$(tail -n +2 Vantora-YOW.ini | cut -c12-16 | paste -sd ' ');"
echo "  the YOW files now end in .txt, their lines unchanged."
# Fill a missing temperature, humidity and pressure (with its tendency) from the donor.
run -p CTO YOW 'TeM#RHM#BPM'
echo "Each CTO line before and after, without its date; ^ marks what changed:"
pending_went=""
for f in $(printf '%s\n' "${!before[@]}" | sort); do
  after="$(head -n 1 "${f}t")"
  echo "${f}t"
  show_change "${before[$f]}" "$after"
  if [ "$(cut -d, -f8 <<<"$after")" = 15 ] && [ "$(cut -d, -f15 <<<"$after")" = 2 ] &&
    [ "$(cut -d, -f8 <<<"${before[$f]}")" != 15 ]; then
    pending_went="${f}t"
  fi
done
echo "Taken from YOW: each missing temperature, humidity and pressure with its"
echo "tendency (11:00 from YOW's 10:00, the newest reading before it); dew point and"
echo "humidex recomputed. The manual reading (visibility 15, precipitation 2) went"
echo "into ${pending_went:-no file}, the first file the run wrote (in"
echo "directory order); CTO-kelpending.txt is gone."
# The status of both stations after the runs, by vantora-status beside the program.
status_program="$(dirname "$vantora")/vantora-status"
if [ -x "$status_program" ]; then
  echo
  echo "The sample observations are of 2019, so vantora-status finds both stations"
  echo "silent: a warning, status 1."
  echo "\$ vantora-status CTO YOW"
  # The sample observations are of 2019: both stations are silent, a warning (status 1). The
  # problems and the plugin's first line, with its perfdata, are folded to 80 columns.
  status=0
  "$status_program" CTO YOW >"$work/status" 2>&1 || status=$?
  fold -s -w 80 "$work/status"
  [ "$status" -le 1 ] || demo_failed=1
  echo
fi
echo "The full trace: $trace"
echo "The files: $station"
exit "$demo_failed"
