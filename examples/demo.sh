#!/usr/bin/env bash
# A first look at Vantora: runs the capture job and a process job on the sample data of
# examples/data in a fresh temporary directory and shows each file before and after.
#
#   bash examples/demo.sh                  builds build/app/Vantora when needed, then runs it
#   VANTORA=/usr/bin/Vantora bash examples/demo.sh   runs an installed program instead
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

vantora="${VANTORA:-}"
if [ -z "$vantora" ]; then
  vantora="$root/build/app/Vantora"
  # The build is quiet unless it fails; an up-to-date tree costs a second.
  if ! { [ -f "$root/build/CMakeCache.txt" ] || (cd "$root" && cmake --preset default); } \
    >"$work/build.log" 2>&1 ||
    ! cmake --build "$root/build" --target Vantora >>"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    echo "demo: building Vantora failed (see above)" >&2
    exit 1
  fi
fi

mkdir "$work/station"
cp "$root"/examples/data/* "$work/station"/
cd "$work/station"

show() {
  local f
  for f in "$@"; do
    [ -e "$f" ] && printf '  %-32s %s\n' "$f" "$(head -n 1 "$f")"
  done
  return 0
}

run() {
  local status=0
  echo "\$ Vantora $*"
  "$vantora" "$@" >"$work/trace" 2>&1 || status=$?
  sed 's/^/  | /' "$work/trace"
  echo "  exit status $status"
  [ "$status" -eq 0 ] || demo_failed=1
}
demo_failed=0

echo "Donor YOW reports hourly (not at 11:00). CTO has no barometer, lost its temperature at 10:00"
echo "and its humidity at 11:00; its observer left a manual reading (visibility 15, precipitation 2)."
echo
echo "Before:"
show YOW-Observations*.tx CTO-Observations*.tx CTO-kelpending.txt
echo
run -g YOW
echo
# Fill a missing temperature, humidity and pressure (with its tendency) from the donor.
run -p CTO YOW 'TeM#RHM#BPM'
echo
echo "After:"
handled=(YOW-Observations*.txt)
echo "  ${#handled[@]} YOW-Observations*.tx files now end in .txt, their lines unchanged"
# The store holds the YOW lines shown above; its dates tell their order.
printf '  %-32s %s\n' Vantora-YOW.ini \
  "count $(head -n 1 Vantora-YOW.ini), then the readings of $(tail -n +2 Vantora-YOW.ini | cut -c12-16 | paste -sd ' ')"
show CTO-Observations*.txt
[ -e CTO-kelpending.txt ] || echo "  CTO-kelpending.txt is gone: its values went into the first file written"
exit "$demo_failed"
